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
    s_.codeSteps.push_back(step);
    resolving_ = true;
}

void StoryReader::resolveEnd(long ms) {
    if (CodeStep* r = resolution()) {
        r->endMs = ms;
        r->endLine = index_;
    }
    resolving_ = false;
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
            // QURO_RestoralContext resolves whether there is a file or not.
            resolveBegin(inQuery_ ? CodeStep::ResolvedAgain : CodeStep::Resolved, ms);
            s_.codeSteps.back().noFile = s_.codeSteps.back().afresh = false;
            break;
        case LogId::CodeQueryFail:
            s_.resolveFailure = toInt(a, 0);
            if (CodeStep* r = resolution()) r->failure = s_.resolveFailure;
            resolveEnd(ms);
            break;
        case LogId::CodeQueryDone:
            if (CodeStep* r = resolution()) r->code = arg(a, 0);
            resolveEnd(ms);
            break;
        case LogId::RestoralEnd:
            if (CodeStep* r = resolution()) {
                const Conversation* c = lastConversation();
                if (c != nullptr && c->peer == Peer::Gateway && c->failure.empty() &&
                    c->outcome.rfind("centre code ", 0) == 0) {
                    r->code = c->outcome.substr(12);
                }
            }
            resolveEnd(ms);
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
