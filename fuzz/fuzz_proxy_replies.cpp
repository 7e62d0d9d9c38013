// The parsers of proxy replies on arbitrary bytes: the SOCKS5 reply length
// by address type, the HTTP status line, the end of the header block, and
// the read-ahead rule that must never read past that end. The input is
// copied into a buffer of its exact size, so a read beyond it is caught by
// AddressSanitizer.
//
// Input: the reply bytes, as a proxy could send them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "stream/proxy_reply.h"

namespace {

using fuzzin::check;

void checkSocks5(const unsigned char* p, int n) {
    int settled = 0;
    for (int len = 0; len <= n && len <= zmq::kSocks5ReplyHead + 2; ++len) {
        const int r = zmq::socks5ReplyLength(p, len);
        check(r == -1 || r == 0 || r == 10 || r == 22 || (r >= 7 && r <= zmq::kSocks5ReplyMax));
        // The head always decides; once decided, more bytes change nothing.
        if (len >= zmq::kSocks5ReplyHead) check(r != 0);
        if (settled != 0) check(r == settled);
        if (r != 0) settled = r;
    }
}

void checkStatus(const char* p, int n) {
    const int s = zmq::httpStatusCode(p, n);
    check(s >= -1 && s <= 999);
    if (s < 0) return;
    check(n >= 13 && std::memcmp(p, "HTTP/1.", 7) == 0);
    // A complete status line reads the same with fewer trailing bytes.
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(n));
    check(lf != nullptr);
    const int lineEnd = static_cast<int>(static_cast<const char*>(lf) - p) + 1;
    check(zmq::httpStatusCode(p, lineEnd) == s);
    check(zmq::httpStatusCode(p, lineEnd - 1) == -1);
}

void checkHeaderEnd(const char* p, int n) {
    const int e = zmq::httpHeaderEnd(p, n);
    check(e == 0 || (e >= 2 && e <= n));
    if (e > 0) {
        check(p[e - 1] == '\n');
        check(zmq::httpHeaderEnd(p, e) == e);
        check(zmq::httpHeaderEnd(p, e - 1) == 0);
    }
    // Receiving in the pieces the read-ahead allows stops exactly at the end.
    int len = 0;
    while (len < n && zmq::httpHeaderEnd(p, len) == 0) {
        const int step = zmq::httpHeaderReadAhead(p, len);
        check(step == 1 || step == 2);
        len += step;
        if (e > 0) check(len <= e);
    }
    if (e > 0) check(len == e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const int n = static_cast<int>(size);
    std::vector<unsigned char> bytes(data, data + size);
    const unsigned char* u = bytes.empty() ? nullptr : bytes.data();
    const char* c = reinterpret_cast<const char*>(u);
    checkSocks5(u, n);
    checkStatus(c, n);
    checkHeaderEnd(c, n);
    return 0;
}
