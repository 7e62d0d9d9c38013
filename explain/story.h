// What one library call did, read from its run log lines: the portals in
// the order the start-up found, each conversation with a portal or gateway
// (which address, through which proxy, how long, what it gave or which step
// failed, why, and the class of that cause), and where the centre code came
// from. The records only: call_story.h tells a call's story into them, and
// the story reader (story_reader.h) fills them line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quroexplain {

enum class Peer { Portal, Gateway };
enum class Purpose { Lookup, GatewayList, CenterCode };

// Which part of a QURO_GetSwitchList call a conversation belongs to: its
// first attempt, the resolution it runs again when that delivered no
// gateway, and the second attempt that follows a resolution that worked.
// A QURO_RestoralContext call is its first attempt alone.
enum class Phase { FirstAttempt, ResolvedAgain, SecondAttempt };

// One connection attempt of a conversation, and how it ended: "" when it
// connected, otherwise plain words ("connection refused", ...) and, where
// a proxy refused it, the class of that refusal.
struct ConnectTry {
    std::string address;
    std::string failure;
    std::int32_t causeClass = 0;
};

// What a proxy said in a dialogue, in the order of the log: its refusal of a
// target (`target` set) or of the whole dialogue (the user name or
// password, the greeting, an answer that did not come).
struct ProxyEvent {
    std::string target;
    std::string reply;    // "HTTP status 407", "its SOCKS 5 answer to them"
    std::string meaning;  // "Proxy Authentication Required", or ""
    std::int32_t causeClass = 0;
    std::string head = "";  // the sentence's head where the class's is not true of it
};

struct Conversation {
    std::size_t endLine = 0;  // the index of its last line, for the order of -v
    Peer peer = Peer::Portal;
    Purpose purpose = Purpose::Lookup;
    Phase phase = Phase::FirstAttempt;
    std::string address;  // the peer that answered (or was tried last)
    std::string proxy;    // the proxy machine, when one was used
    std::string centre;   // the centre code asked about (gateway list)
    long startMs = 0;
    long endMs = 0;
    std::vector<ConnectTry> tries;
    std::vector<ProxyEvent> proxyEvents;
    std::string outcome;          // what it gave, in plain words
    std::string step;             // the step that failed: "connection", "proxy", ...
    std::string failure;          // why, in plain words; empty when it went through
    std::int32_t code = 0;        // the code that failure gives
    std::int32_t causeClass = 0;  // its class (QURO_CAUSE_...)
    std::string loginRefusal;     // the words of the login answer, for its verdict line
    std::string codeRefusal;      // likewise for the centre-code answer
};

// One way the call got its centre code, in the order of the log.
struct CodeStep {
    enum Kind { FromFile, Resolved, ResolvedAgain } kind = FromFile;
    std::size_t endLine = 0;
    std::size_t firstConversation = 0;  // the conversations from here on are its own
    std::string code;                   // the code read or resolved ("" when none)
    bool afresh = false;                // QryType 1: the file was not read
    bool noFile = false;                // there was no usable file to read
    bool ended = false;                 // its last line was read
    bool unsaved = false;               // its file could not be written (or read back)
    // The resolution's own code when it failed; -1 when it failed with a
    // code its lines do not give.
    std::int32_t failure = 0;
    long startMs = -1;
    long endMs = -1;
};

struct CallStory {
    // "ADDR:PORT (speed N)" in the order the start-up ranked them, with a
    // note where the speed probe's own connection failed.
    std::vector<std::string> portalOrder;
    int proxyType = 0;  // ProxyInfo.type as the start-up logged it
    std::vector<Conversation> conversations;
    std::vector<CodeStep> codeSteps;
    std::string customer;             // the call's customer number, when logged
    bool codeFileMissing = false;     // no usable file (not merely QryType 1): it was resolved
    std::int32_t resolveFailure = 0;  // the resolution's own code
    std::string unwritableFile;       // a centre-code file that could not be written
};

}  // namespace quroexplain
