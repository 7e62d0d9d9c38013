// What a portal or gateway answered, in the story's words (story_reader.h).
#include "story_reader.h"

#include "peer_words.h"
#include "zmquro.h"

namespace quroexplain {

// Turns the answers of portals and gateways into the current conversation's outcome or failure,
// and does nothing when there is none. A portal's verdict is in its answer: field 4 beginning with
// "Y" accepts, anything else is recorded as a failure at once. gatewayAnswer only stores the
// refusal words, which note() puts into the failure when the library's verdict line follows.
void StoryReader::lookupAnswer(const std::string& answer) {
    Conversation* c = current();
    if (c == nullptr) return;
    c->purpose = Purpose::Lookup;
    if (field(answer, 4).rfind("Y", 0) == 0) {
        c->outcome = field(answer, 16) + " gateways listed to ask for the centre code";
        return;
    }
    fail(
        "lookup",
        "the portal refused the centre-code lookup: " + refusal(field(answer, 5), field(answer, 6)),
        QURO_ERR_PORTAL_REFUSED);
}

void StoryReader::listAnswer(const std::string& answer) {
    Conversation* c = current();
    if (c == nullptr) return;
    c->purpose = Purpose::GatewayList;
    // The centre was stored by note() at the ListRequest line, which therefore has to be read
    // first.
    const std::string centre = "centre " + (c->centre.empty() ? "(none)" : c->centre);
    if (field(answer, 4).rfind("Y", 0) == 0) {
        const std::string count = field(answer, 16);
        c->outcome = count + " gateways listed for " + centre;
        // An accepted list can still be empty; a count that does not start with a number reads as
        // 0 and fails too.
        if (logNumber(count) <= 0) {
            fail("gateway list", "the portal listed no gateway for " + centre,
                 QURO_ERR_NO_GATEWAYS);
        }
        return;
    }
    const std::string code = field(answer, 5);
    if (code == "-1001") {
        fail("gateway list",
             "the portal answered that " + centre +
                 " is disabled: " + refusal(code, field(answer, 6)),
             QURO_ERR_CENTER_DISABLED);
    } else {
        fail("gateway list",
             "the portal refused the gateway list for " + centre + ": " +
                 refusal(code, field(answer, 6)),
             QURO_ERR_PORTAL_REFUSED);
    }
}

// A gateway's answer gives words only; its verdict is the library's own
// line after it (LoginRefused; CodeRefused or CodeUnusable after the close).
void StoryReader::gatewayAnswer(const std::string& answer, bool login) {
    Conversation* c = current();
    if (c == nullptr) return;
    const std::string words = refusal(field(answer, 4), field(answer, 5));
    if (login) {
        c->loginRefusal = words;
        return;
    }
    c->codeRefusal = words;
    // restoralEnd looks for this exact "centre code " prefix and cuts its 12 characters off to get
    // the code, so the two must change together.
    if (field(answer, 3).rfind("N", 0) != 0) c->outcome = "centre code " + field(answer, 5);
}

}  // namespace quroexplain
