// What a proxy has shown of the caller's user name and password within one
// exported call (or one speed-probe run), so that a password it refused is
// presented to it as seldom as the protocol lets us tell that it was
// refused, without holding back credentials it accepted. A new call starts
// with nothing known and presents them again (retrying is the caller's
// decision).
//
// The evidence, per presentation:
//
//   | answer                                             | evidence |
//   |----------------------------------------------------|----------|
//   | RFC 1929 status 0                                  | Accepted |
//   | RFC 1929 status other than 0, or wrong version     | Rejected |
//   | close, reset or silence after the RFC 1929 request | Refused  |
//   | HTTP 407 or 401                                    | Refused  |
//   | any other HTTP status (2xx, 403, 5xx, ...)         | Accepted |
//   | HTTP close or reset before a status line           | Doubtful |
//   | a request that did not leave; HTTP silence         | None     |
//
// Refused counts only while nothing was accepted in the call: after an
// acceptance, a 407 is the proxy's rule for that target. Rejected is final.
// Two Doubtful presentations in a call count as Refused: a proxy may close
// on a target it cannot reach as well as on a password.
//
// A proxy answers the credentials before it connects the target, so a
// connection that comes to its credential step while another's are under
// way may wait for that answer (the speed probe's workers start together);
// the query road has one thread and never waits.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace zmq {

class CredentialVerdict {
public:
    enum class Evidence {
        None,      // nothing learnt of the credentials
        Accepted,  // the proxy went on past them
        Doubtful,  // HTTP: the connection ended before a status line
        Refused,   // refused, unless accepted earlier in the call
        Rejected,  // refused by an RFC 1929 status, whatever came before
    };
    // How long a connection waits for another's presentation to be
    // answered: at most `windowMs` after the latest presentation began, and
    // at most `capMs` in all. When the window passes unanswered, one waiter
    // presents and the window starts again from it.
    struct Wait {
        int windowMs;
        int capMs;
    };

    CredentialVerdict() = default;
    ~CredentialVerdict();
    CredentialVerdict(const CredentialVerdict&) = delete;
    CredentialVerdict& operator=(const CredentialVerdict&) = delete;

    // Before credentials are sent: true to present them (the presentation
    // then runs until answered()), false to withhold them (the proxy
    // refused them in this call). While nothing is known and another
    // presentation is under way, waits as `wait` says; *waitedMs is the
    // time it waited.
    bool mayPresent(Wait wait, int* waitedMs);
    // Ends a presentation that mayPresent allowed, with what it showed.
    void answered(Evidence evidence);

private:
    enum class State { Unknown, Accepted, Refused, Rejected };

    plat::Lock lock_;
    // Made at the first wait (the query road never needs one). Set whenever
    // a presentation ends; each waiter that wakes to a settled verdict sets
    // it again for the next.
    plat::Event* changed_ = nullptr;
    State state_ = State::Unknown;
    int doubts_ = 0;                  // Doubtful presentations while Unknown
    int pending_ = 0;                 // presentations under way
    std::uint32_t pendingSince_ = 0;  // tick count when the window began
};

// One connection's credential step: mayPresent when built, answered (with
// None unless told otherwise) when it ends, on every path.
class CredentialTurn {
public:
    // verdict null (none kept, or no credentials to spare): presented at
    // once. The time waited is added to *waitedMs.
    CredentialTurn(CredentialVerdict* verdict, CredentialVerdict::Wait wait, int* waitedMs);
    ~CredentialTurn();
    CredentialTurn(const CredentialTurn&) = delete;
    CredentialTurn& operator=(const CredentialTurn&) = delete;

    bool present() const { return present_; }
    void answered(CredentialVerdict::Evidence evidence) { evidence_ = evidence; }

private:
    CredentialVerdict* verdict_;
    bool present_ = true;
    CredentialVerdict::Evidence evidence_ = CredentialVerdict::Evidence::None;
};

}  // namespace zmq
