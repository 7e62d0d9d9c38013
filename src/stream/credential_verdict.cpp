#include "stream/credential_verdict.h"

#include <algorithm>

namespace zmq {

namespace {

int msSince(std::uint32_t tick) {
    return static_cast<int>(plat::tickCount() - tick);  // wraps correctly
}

}  // namespace

CredentialVerdict::~CredentialVerdict() {
    if (changed_ != nullptr) plat::eventDestroy(changed_);
}

bool CredentialVerdict::mayPresent(Wait wait, int* waitedMs) {
    const std::uint32_t t0 = plat::tickCount();
    for (;;) {
        plat::Event* changed;
        int left = 0;
        {
            plat::LockGuard g(lock_);
            *waitedMs = msSince(t0);
            if (state_ == State::Refused || state_ == State::Rejected) {
                // Passed on: every waiter learns the verdict.
                if (changed_ != nullptr) plat::eventSet(changed_);
                return false;
            }
            if (state_ == State::Unknown && pending_ > 0) {
                const int window = wait.windowMs - msSince(pendingSince_);
                const int cap = wait.capMs - *waitedMs;
                if (window <= 0 && cap > 0) {
                    // The window passed unanswered: this one presents, and
                    // the others wait a window from its start (within their
                    // cap), so that an answer slower than the window costs
                    // one presentation more, not one for every waiter.
                    pendingSince_ = plat::tickCount();
                    ++pending_;
                    return true;
                }
                left = std::min(window, cap);
                if (left > 0 && changed_ == nullptr) changed_ = plat::eventCreate();
            }
            // Nothing to wait for, the wait is over, or no event to wait on
            // (none could be made): present.
            if (left <= 0 || changed_ == nullptr) {
                if (state_ == State::Accepted && changed_ != nullptr) plat::eventSet(changed_);
                if (pending_++ == 0) pendingSince_ = plat::tickCount();
                return true;
            }
            changed = changed_;
        }
        plat::eventWait(changed, left);
    }
}

void CredentialVerdict::answered(Evidence evidence) {
    plat::LockGuard g(lock_);
    --pending_;
    switch (evidence) {
        case Evidence::None:
            break;
        case Evidence::Accepted:
            if (state_ != State::Rejected) state_ = State::Accepted;
            break;
        case Evidence::Doubtful:
            if (state_ == State::Unknown && ++doubts_ >= 2) state_ = State::Refused;
            break;
        case Evidence::Refused:
            if (state_ == State::Unknown) state_ = State::Refused;
            break;
        case Evidence::Rejected:
            state_ = State::Rejected;
            break;
    }
    // Under the lock: a waiter cannot miss it, and the event lives as long
    // as the verdict.
    if (changed_ != nullptr) plat::eventSet(changed_);
}

CredentialTurn::CredentialTurn(CredentialVerdict* verdict, CredentialVerdict::Wait wait,
                               int* waitedMs)
    : verdict_(verdict) {
    if (verdict_ == nullptr) return;
    int waited = 0;
    present_ = verdict_->mayPresent(wait, &waited);
    *waitedMs += waited;
}

CredentialTurn::~CredentialTurn() {
    if (verdict_ != nullptr && present_) verdict_->answered(evidence_);
}

}  // namespace zmq
