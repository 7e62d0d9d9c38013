// A scripted socket layer for fuzzing the connection stream: a table of the
// platform's socket calls (plat::SocketCalls: the sock* calls, the last
// error and its classification), implemented in memory with no
// operating-system call and installed in place of the operating system's,
// so the stream's own code (connect walk, proxy dialogues, key exchange,
// answer accumulation) runs unchanged against a peer whose every reply,
// piece boundary and failure comes from the input.
//
// The peer is honest unless the script says otherwise: it answers the
// key-exchange hello with a sealed session key, a request with a sealed
// answer, and the SOCKS 4, SOCKS 5 and HTTP CONNECT requests with grants.
// Each receive takes one step of the script, which delivers some of the
// honest bytes, raw bytes from the input, a close, a time-out, or spoils the
// honest bytes first. When the script runs out, receives deliver whatever
// is pending and then report a close, so every conversation ends.
//
// Single-threaded: one stream at a time, driven by the fuzz target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzznet {

struct Script {
    const std::uint8_t* steps = nullptr;  // receive and connect steps
    std::size_t stepCount = 0;
    std::vector<std::string> answers;   // honest answer texts, one per request (last repeats)
    int failSendsAfter = 0;             // 0: sends never fail; n: the n-th send and later fail
    bool socksChoosesPassword = false;  // the honest SOCKS 5 proxy picks method 2
    bool openFails = false;             // no socket can be made
};

// Starts a conversation: installs the scripted table (for the rest of the
// process) and forgets every earlier socket and pending byte.
void reset(const Script& script);

// True while some socket made since reset() is still open.
bool anySocketOpen();
// Whether the script delivered anything other than honest bytes (raw bytes,
// flipped or dropped bytes); an untainted conversation must succeed
// exactly.
bool tainted();
// Number of sockets made since reset().
int socketsMade();

}  // namespace fuzznet
