/*
 * Exchanges JSON with the lab over one socket, one line per command and one line per reply. The
 * constructor connects, or leaves the socket invalid with the reason in error_. load(), fault(),
 * received() and clear() each build a command, pass it to command() and let expectOk() turn the
 * reply into a bool and error_. Bytes that arrive after a reply's line end stay in pending_, where
 * the next command() looks first.
 */
#include "support/lab_client.h"

#include <cstdlib>

#include "support/frame_client.h"

namespace testsupport {

using nlohmann::json;

namespace {

// Replies carry at most a scenario's request record; far below this.
constexpr std::size_t kMaxReply = 64u << 20;
// Loading a scenario binds sockets and may fill a blackhole's backlog: well
// under a second, but the machine may be busy with parallel tests.
constexpr int kReplyTimeoutMs = 15000;

json failure(const std::string& what) { return json{{"ok", false}, {"error", what}}; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two digits make one byte: "4a" gives 4 * 16 + 10 = 74. An odd length fails before `out` is
// touched; a bad digit fails with the bytes decoded so far left in it.
bool fromHex(const std::string& hex, std::string* out) {
    if (hex.size() % 2 != 0) return false;
    out->clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

const char* targetText(LabClient::Target t) {
    return t == LabClient::Target::Portal ? "portal" : "gateway";
}

}  // namespace

// An empty variable counts as unset, so callers need to test only for null.
const char* LabClient::controlAddress() {
    const char* v = std::getenv("QURO_LAB_CONTROL");
    return (v != nullptr && *v != '\0') ? v : nullptr;
}

LabClient::LabClient() {
    // Comes before the early returns because the destructor calls netCleanup() even when no
    // connection was made.
    plat::netStartup();
    const char* addr = controlAddress();
    if (addr == nullptr) {
        error_ = "QURO_LAB_CONTROL is not set (run the test through ctest, which starts the lab)";
        return;
    }
    plat::SockAddr a;
    if (!parseHostPort(addr, &a)) {
        error_ = std::string("QURO_LAB_CONTROL=") + addr + ": expected ADDRESS:PORT";
        return;
    }
    sock_ = plat::sockOpen(a.family);
    if (sock_ == plat::kInvalidSocket) {
        error_ = "no socket: error " + std::to_string(plat::lastSocketError());
        return;
    }
    plat::sockSetTimeouts(sock_, kReplyTimeoutMs);
    if (plat::sockConnect(sock_, a) != 0) {
        // The error number is read before sockClose(), which could replace it.
        error_ = std::string("cannot connect to the lab's control server at ") + addr + ": error " +
                 std::to_string(plat::lastSocketError());
        plat::sockClose(sock_);
        // Makes ok() false and keeps the destructor from closing the same socket twice.
        sock_ = plat::kInvalidSocket;
    }
}

LabClient::~LabClient() {
    if (sock_ != plat::kInvalidSocket) plat::sockClose(sock_);
    plat::netCleanup();
}

json LabClient::command(const json& cmd) {
    if (sock_ == plat::kInvalidSocket) {
        // Handing back the stored error_ lets the constructor's reason survive expectOk(), which
        // overwrites error_ from the reply.
        return failure(error_.empty() ? "no control connection" : error_);
    }
    std::string line;
    try {
        // dump() without an indent escapes line breaks inside strings, so the added one is the
        // only one and ends the command. It throws on a string that is not valid UTF-8.
        line = cmd.dump() + "\n";
    } catch (const std::exception& e) {
        return failure(std::string("command cannot be written: ") + e.what());
    }
    if (plat::sockSend(sock_, line.data(), static_cast<int>(line.size())) !=
        static_cast<int>(line.size())) {
        return failure("control send failed: error " + std::to_string(plat::lastSocketError()));
    }
    std::size_t end;
    char chunk[4096];
    // Searches before receiving, since an earlier receive may already have brought this line. The
    // size check comes before each receive, so pending_ can pass the limit by at most one chunk.
    while ((end = pending_.find('\n')) == std::string::npos) {
        if (pending_.size() > kMaxReply) return failure("control reply too long");
        int n = plat::sockRecv(sock_, chunk, static_cast<int>(sizeof(chunk)));
        if (n <= 0) {
            return failure(n == 0 ? std::string("the lab closed the control connection")
                                  : "control receive failed: error " +
                                        std::to_string(plat::lastSocketError()));
        }
        pending_.append(chunk, static_cast<std::size_t>(n));
    }
    std::string reply = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    // With the last argument false, bad JSON gives a discarded value instead of an exception.
    // Callers get an object either way, as failure() builds one too.
    json j = json::parse(reply, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return failure("control reply is not JSON: " + reply);
    return j;
}

// Only a boolean true counts as success; a missing "ok", 1 or "true" is a failure. Without an
// error text the whole reply becomes error_.
bool LabClient::expectOk(const json& reply) {
    auto ok = reply.find("ok");
    if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
        error_.clear();
        return true;
    }
    auto e = reply.find("error");
    error_ = (e != reply.end() && e->is_string()) ? e->get<std::string>() : reply.dump();
    return false;
}

bool LabClient::load(const json& config) {
    // Cleared before the command is sent, so a refused load does not leave the previous scenario's
    // ports behind.
    portals_.clear();
    gateways_.clear();
    json r = command(json{{"cmd", "load"}, {"config", config}});
    if (!expectOk(r)) return false;
    try {
        // at() throws on a missing list and get() on an entry that is not a number; ports read
        // before the throw stay in the lists.
        for (const auto& p : r.at("portals")) portals_.push_back(p.get<int>());
        for (const auto& g : r.at("gateways")) gateways_.push_back(g.get<int>());
    } catch (const std::exception& e) {
        error_ = std::string("load reply without ports: ") + e.what();
        return false;
    }
    return true;
}

bool LabClient::fault(Target t, int index, const json& fault) {
    return expectOk(command(
        json{{"cmd", "fault"}, {"target", targetText(t)}, {"index", index}, {"fault", fault}}));
}

bool LabClient::received(Target t, int index, std::vector<std::string>* out) {
    json r = command(json{{"cmd", "received"}, {"target", targetText(t)}, {"index", index}});
    if (!expectOk(r)) return false;
    // A refused command leaves the caller's vector as it was; a bad entry further on leaves the
    // requests decoded before it.
    out->clear();
    try {
        for (const auto& h : r.at("hex")) {
            std::string bytes;
            if (!fromHex(h.get<std::string>(), &bytes)) {
                error_ = "received: bad hex in the reply";
                return false;
            }
            out->push_back(bytes);
        }
    } catch (const std::exception& e) {
        error_ = std::string("received reply without requests: ") + e.what();
        return false;
    }
    return true;
}

bool LabClient::clear() { return expectOk(command(json{{"cmd", "clear"}})); }

}  // namespace testsupport
