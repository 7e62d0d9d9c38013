// Reading a call's story from its run log lines (see call_story.h): the
// start-up's lines here, the call's own through the story reader
// (story_reader.h).
#include "call_story.h"

#include <map>
#include <optional>
#include <set>
#include <utility>

#include "log/line_reader.h"
#include "peer_text.h"
#include "peer_words.h"
#include "story_reader.h"

namespace quroexplain {

using zmq::LogId;

namespace {

// What of the start-up a story reads: the proxy type, and with `portals`
// the portals in the order the start-up ranked them and which of them the
// speed probe's workers (threads of their own) failed to connect: their
// speed is the time the failure took. Without `portals`, only the lines
// that may set the proxy type or the start-up's thread are matched.
template <typename Line>
void readStartUp(const std::vector<Line>& lines, bool portals, CallStory* story) {
    std::string initTid;
    std::map<std::string, std::string> tried;  // worker thread -> address
    std::set<std::string> failed;
    std::vector<std::pair<std::string, std::string>> order;  // address, speed
    for (const Line& l : lines) {
        if (!portals && !mayBeLineOf(LogId::InitBegin, l.message) &&
            !mayBeLineOf(LogId::InitProxyType, l.message) &&
            !mayBeLineOf(LogId::InitPortal, l.message)) {
            continue;
        }
        const std::optional<zmq::LogMatch> m = zmq::matchLogLine(l.message, messageRoom(l.tid));
        if (!m) continue;
        const std::vector<std::string>& a = m->values;
        if (m->id == LogId::InitBegin) {
            initTid = l.tid;
            tried.clear();
            failed.clear();
            order.clear();
            story->proxyType = 0;
        } else if (m->id == LogId::InitProxyType && l.tid == initTid) {
            story->proxyType = toInt(a, 0);
        } else if (m->id == LogId::InitPortal && a.size() >= 4 &&
                   (l.tid == initTid || initTid.empty())) {
            initTid = l.tid;  // a log that begins after its start-up's first line
            order.emplace_back(addressText(shownText(a[1]), toInt(a, 2)), a[3]);
        } else if (l.tid != initTid && m->id == LogId::ConnectAttempt) {
            tried[std::string(l.tid)] = addressText(shownText(arg(a, 0)), toInt(a, 1));
        } else if (l.tid != initTid && tried.count(std::string(l.tid)) != 0 &&
                   (m->id == LogId::ConnectAttemptFail || m->id == LogId::ConnectTimeout ||
                    m->id == LogId::ProxyConnectFail)) {
            failed.insert(tried[std::string(l.tid)]);
        }
    }
    story->portalOrder.clear();
    if (!portals) return;
    for (const auto& [address, speed] : order) {
        std::string p = address + " (speed " + speed;
        if (failed.count(address) != 0) p += ", its probe's connection failed";
        story->portalOrder.push_back(p + ")");
    }
}

CallStory tellCall(const std::vector<StampedLine>& call, int overTimeMs, CallStory story) {
    StoryReader reader(&story, overTimeMs);
    for (const StampedLine& l : call) reader.line(l);
    return story;
}

}  // namespace

CallStory readCallStory(const std::vector<StampedLine>& lines, int overTimeMs,
                        const std::string& tid) {
    CallStory story;
    readStartUp(lines, true, &story);
    return tellCall(callLines(lines, tid), overTimeMs, std::move(story));
}

CallStory readCallStory(const std::vector<LineView>& log, const std::vector<StampedLine>& call,
                        int overTimeMs) {
    CallStory story;
    readStartUp(log, false, &story);
    return tellCall(call, overTimeMs, std::move(story));
}

}  // namespace quroexplain
