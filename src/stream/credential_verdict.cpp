#include "stream/credential_verdict.h"

#include "stream/deadline.h"

namespace zmq {

CredentialVerdict::CredentialVerdict() : changed_(plat::eventCreate()) {}

CredentialVerdict::~CredentialVerdict() { plat::eventDestroy(changed_); }

bool CredentialVerdict::mayPresent(int maxWaitMs, bool* first) {
    *first = false;
    const Deadline wait(maxWaitMs);
    for (;;) {
        {
            plat::LockGuard g(lock_);
            if (answer_ != Answer::None) {
                // Passed on: the other waiters learn the answer too.
                if (changed_ != nullptr) plat::eventSet(changed_);
                return answer_ == Answer::Accepted;
            }
            if (!presenting_) {
                presenting_ = true;
                *first = true;
                return true;
            }
        }
        // No event (none could be made) cannot be waited on: present, as
        // after a wait that ran out.
        const int left = wait.remainingMs();
        if (left == 0 || changed_ == nullptr) return true;
        plat::eventWait(changed_, left);
    }
}

void CredentialVerdict::answered(bool first, Answer answer) {
    {
        plat::LockGuard g(lock_);
        if (first) presenting_ = false;
        // A refusal is final for the call; an acceptance does not undo one.
        if (answer == Answer::Refused || (answer == Answer::Accepted && answer_ == Answer::None)) {
            answer_ = answer;
        }
    }
    if (changed_ != nullptr) plat::eventSet(changed_);
}

void CredentialVerdict::forget() {
    plat::LockGuard g(lock_);
    answer_ = Answer::None;
    presenting_ = false;
}

CredentialTurn::CredentialTurn(CredentialVerdict* verdict, int maxWaitMs) : verdict_(verdict) {
    if (verdict_ != nullptr) present_ = verdict_->mayPresent(maxWaitMs, &first_);
}

CredentialTurn::~CredentialTurn() {
    if (verdict_ != nullptr && present_) verdict_->answered(first_, answer_);
}

}  // namespace zmq
