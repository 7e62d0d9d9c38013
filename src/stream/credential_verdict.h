// What a proxy has answered to the caller's user name and password within
// one exported call, so that credentials it refused are not presented to it
// again in that call: a proxy whose accounts lock after a few failures must
// see a wrong password once per call, not once per connection. A new call
// presents them again (the caller decides when to retry).
//
// The query road has one thread; the speed probe's workers start together
// and reach their credential steps at about the same moment. So one
// connection presents first and the others wait, bounded, for the proxy's
// answer to it: refused, they withhold theirs; accepted, they present; no
// answer (that connection ended before one came), the next presents.
//
// Shared by the threads of one probe run (it lives in the run's shared
// state) or used by one thread under the API lock (the calls' own); every
// member is guarded by the lock.
#pragma once

#include "platform/platform.h"

namespace zmq {

class CredentialVerdict {
public:
    enum class Answer {
        None,      // the connection ended before the proxy answered the credentials
        Accepted,  // the proxy went on (or answered other than refusing them)
        Refused,   // the proxy refused them
    };

    CredentialVerdict();
    ~CredentialVerdict();
    CredentialVerdict(const CredentialVerdict&) = delete;
    CredentialVerdict& operator=(const CredentialVerdict&) = delete;

    // Before credentials are sent: true to present them, false to withhold
    // them (the proxy refused them in this call). While another connection
    // presents and its answer is not in, waits for it at most `maxWaitMs`;
    // when the wait runs out they are presented. *first: this connection
    // presents first and must report the proxy's answer with answered().
    bool mayPresent(int maxWaitMs, bool* first);
    // The proxy's answer to credentials presented after mayPresent gave
    // true (`first` as it said). Refused stays refused for the call.
    void answered(bool first, Answer answer);
    // A new exported call: the proxy has answered nothing yet.
    void forget();

private:
    plat::Lock lock_;
    // Set whenever the answer or the presenting connection changes; each
    // waiter that wakes to a final answer sets it again for the next.
    plat::Event* changed_;
    Answer answer_ = Answer::None;
    bool presenting_ = false;  // a first connection's answer is awaited
};

// One connection's credential step: mayPresent when built, answered (None
// unless said otherwise) when it ends, on every path.
class CredentialTurn {
public:
    // verdict null: no memory, the credentials are always presented.
    CredentialTurn(CredentialVerdict* verdict, int maxWaitMs);
    ~CredentialTurn();
    CredentialTurn(const CredentialTurn&) = delete;
    CredentialTurn& operator=(const CredentialTurn&) = delete;

    bool present() const { return present_; }
    void answered(CredentialVerdict::Answer answer) { answer_ = answer; }

private:
    CredentialVerdict* verdict_;
    bool present_ = true;
    bool first_ = false;
    CredentialVerdict::Answer answer_ = CredentialVerdict::Answer::None;
};

}  // namespace zmq
