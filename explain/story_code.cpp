// Where the call's centre code came from: the file, a resolution, a
// resolution again (story_reader.h).
#include "story_reader.h"

namespace quroexplain {

using zmq::LogId;

void StoryReader::resolveBegin(CodeStep::Kind kind, long ms) {
    CodeStep step;
    step.kind = kind;
    step.afresh = kind == CodeStep::Resolved && qryType_ == 1;
    step.noFile = kind == CodeStep::Resolved && qryType_ == 0;
    step.startMs = ms;
    step.firstConversation = s_.conversations.size();
    s_.codeSteps.push_back(step);
    resolving_ = true;
}

void StoryReader::resolveEnd(long ms) {
    if (CodeStep* r = resolution()) {
        r->endMs = ms;
        r->endLine = index_;
        r->ended = true;
    }
    resolving_ = false;
}

// The end of a resolution whose result no line of its own gives (the
// restoral's): it found the code when its last conversation was a gateway
// that gave one; otherwise it failed with the code of its last failure
// (only the last gateway's failure is returned, and a portal's failure ends
// the walk).
void StoryReader::restoralEnd(long ms) {
    if (CodeStep* r = resolution()) {
        const std::vector<Conversation>& all = s_.conversations;
        const Conversation* last = all.size() > r->firstConversation ? &all.back() : nullptr;
        if (last != nullptr && last->peer == Peer::Gateway && last->failure.empty() &&
            last->outcome.rfind("centre code ", 0) == 0) {
            r->code = last->outcome.substr(12);
        } else {
            r->failure = -1;
            for (std::size_t i = all.size(); i > r->firstConversation; --i) {
                if (!all[i - 1].failure.empty()) {
                    r->failure = all[i - 1].code;
                    break;
                }
            }
        }
    }
    resolveEnd(ms);
}

// The centre code's own lines: where it came from, in the order of the log.
void StoryReader::codeLine(const zmq::LogMatch& m, long ms) {
    const std::vector<std::string>& a = m.values;
    switch (m.id) {
        case LogId::ArgCustNo:
            s_.customer = arg(a, 0);
            inQuery_ = true;
            break;
        case LogId::ArgQryType:
            qryType_ = toInt(a, 0);
            break;
        case LogId::CodeFileFound: {
            CodeStep step;
            step.code = arg(a, 0);
            step.endLine = index_;
            step.ended = true;
            s_.codeSteps.push_back(step);
            resolving_ = false;
            break;
        }
        case LogId::CodeFileMissing:
            // QryType 1 logs it too, without looking at the file.
            if (qryType_ == 0) s_.codeFileMissing = true;
            break;
        case LogId::CodeQueryBegin:
            resolveBegin(CodeStep::Resolved, ms);
            break;
        case LogId::RestoralBegin:
            // QURO_RestoralContext resolves whether there is a file or not;
            // within a query, this is the resolution again after an
            // attempt that delivered no gateway.
            if (inQuery_) phase_ = Phase::ResolvedAgain;
            resolveBegin(inQuery_ ? CodeStep::ResolvedAgain : CodeStep::Resolved, ms);
            s_.codeSteps.back().noFile = s_.codeSteps.back().afresh = false;
            break;
        case LogId::CodeQueryFail:
            s_.resolveFailure = toInt(a, 0);
            if (CodeStep* r = resolution()) {
                // 0: the code was found, but its file could not be read
                // back (it could not be written, as a line before says).
                r->failure = s_.resolveFailure;
                if (r->failure == 0) r->unsaved = true;
            }
            resolveEnd(ms);
            break;
        case LogId::CodeQueryDone:
            if (CodeStep* r = resolution()) r->code = arg(a, 0);
            resolveEnd(ms);
            break;
        case LogId::RestoralEnd:
            restoralEnd(ms);
            // What follows in a query is its second attempt.
            if (inQuery_) phase_ = Phase::SecondAttempt;
            break;
        case LogId::CodeFileWriteFail:
            s_.unwritableFile = arg(a, 0);
            if (!s_.codeSteps.empty()) s_.codeSteps.back().unsaved = true;
            break;
        default:
            break;
    }
}

}  // namespace quroexplain
