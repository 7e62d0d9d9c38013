// The connection stream on everything a peer can do to it, through the
// scripted socket layer (scripted_net.h): the connect walk over the address
// list, the SOCKS 4, SOCKS 5 and HTTP CONNECT dialogues, the key exchange,
// and the request exchange with its accumulation of answer pieces and the
// decoder's verdicts, with replies cut at any byte, spoiled, replaced by
// raw bytes, closed or timed out at any step.
//
// Checks: every operation returns one of the codes it may give; an
// accepted answer is NUL-terminated in the caller's 2048 bytes and, when the
// peer was honest (pieces cut anywhere, but no byte changed), is exactly
// the text the peer sealed; no socket is used after it was closed, and none
// is left open once the stream is gone; whatever the address list holds, a
// CONNECT request is the template with a numeric target (checked by the
// scripted HTTP proxy, scripted_net.cpp).
//
// Input: proxy type, flags, entry count, address selection (hostile texts
// and ports for the first entry, or its text from the input), time-out,
// send failure, request count; for each request an answer length and text;
// the rest are the script's steps.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "morv_encode.h"
#include "scripted_net.h"
#include "stream/connect_stream.h"
#include "zmquro.h"

namespace {

using fuzzin::check;
using fuzzin::Reader;

bool isOpenCode(std::int32_t r) {
    switch (r) {
        case QURO_OK:
        case QURO_ERR_SOCKET:
        case QURO_ERR_PROXY_TYPE:
        case QURO_ERR_KX_ENCODE:
        case QURO_ERR_KX_SEND:
        case QURO_ERR_KX_RECV:
        case QURO_ERR_KX_DECODE:
        case QURO_ERR_CONNECT:
        case QURO_ERR_PROXY_CONNECT:
        case QURO_ERR_PROXY_DIALOGUE:
            return true;
        default:
            return false;
    }
}

bool isExchangeCode(std::int32_t r) {
    return r == QURO_OK || (r >= QURO_ERR_REQ_ENCODE && r <= QURO_ERR_ANSWER_TOO_LONG);
}

ProxyInfo proxyOf(std::uint8_t type, std::uint8_t flags) {
    static const std::int32_t kTypes[] = {QURO_PROXY_NONE, QURO_PROXY_SOCKS4, QURO_PROXY_SOCKS5,
                                          QURO_PROXY_HTTP, 9};
    ProxyInfo p;
    std::memset(&p, 0, sizeof(p));
    if (flags & 0x04) {
        std::strcpy(p.proxyUserName, "trader");
        std::strcpy(p.proxyPassword, "s3cret");
    }
    if (flags & 0x08) {  // texts that fill their fields with no NUL at all
        std::memset(p.proxyUserName, 'u', sizeof(p.proxyUserName));
        std::memset(p.proxyPassword, 'p', sizeof(p.proxyPassword));
        std::memset(p.proxyAddress, '9', sizeof(p.proxyAddress));
    } else {
        std::strcpy(p.proxyAddress, "127.0.0.1");
    }
    p.proxyPort = 1080;
    p.type = kTypes[type % 5];
    return p;
}

// Texts a portal could list: numeric ones, and ones that must never reach a
// request line or a resolver.
const char* const kHostileAddrs[] = {
    "127.0.0.1",
    "127.0.0.1:7001 HTTP/1.0\r\n\r\n",
    "localhost",
    "1.2.3",
    "0x7f.0.0.1",
    "127.000.0.1",
    "2130706433",
    "::ffff:127.0.0.1",
    "fe80::1%eth0",
    "[::1]",
    " 127.0.0.1",
    "127.0.0.1\n",
    "",
    "1:2:3:4:5:6:7:8:9",
    "gateway.example",
    "10.0.0.1:80",
};
const std::int32_t kHostilePorts[] = {7000, 0, -1, 65535, 65536, 70000, 1, INT_MIN};

PortalAddrs listOf(std::uint8_t countSel, std::uint8_t flags, std::uint8_t addrSel, Reader& in) {
    static const std::int32_t kCounts[] = {0, 1, 2, 3, 16, 17, -1, INT_MIN};
    PortalAddrs list;
    std::memset(&list, 0, sizeof(list));
    for (int i = 0; i < QURO_MAX_ADDRS; ++i) {
        std::strcpy(list.entry[i].addr, "127.0.0.1");
        list.entry[i].port = 7000 + i;
    }
    if (flags & 0x20) std::strcpy(list.entry[0].addr, "::1");
    if (flags & 0x08) std::memset(list.entry[1].addr, 'x', sizeof(list.entry[1].addr));
    if (addrSel & 0x80) {  // the first entry's text from the input
        const int len = in.byte() % sizeof(list.entry[0].addr);
        std::memset(list.entry[0].addr, 0, sizeof(list.entry[0].addr));
        for (int k = 0; k < len; ++k) list.entry[0].addr[k] = static_cast<char>(in.byte());
    } else if (addrSel & 0x0F) {
        std::strcpy(list.entry[0].addr, kHostileAddrs[addrSel & 0x0F]);
    }
    list.entry[0].port = kHostilePorts[(addrSel >> 4) & 0x07];
    list.number = kCounts[countSel % 8];
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = MORV_Init() != 0;
    check(ready);
    Reader in{data, size};
    const std::uint8_t type = in.byte();
    const std::uint8_t flags = in.byte();
    const std::uint8_t countSel = in.byte();
    const std::uint8_t addrSel = in.byte();
    const PortalAddrs list = listOf(countSel, flags, addrSel, in);
    static const std::int32_t kTimeouts[] = {1000, 0, -5, 2500, 3000, INT_MAX, INT_MIN, 1001};
    const std::int32_t timeout = kTimeouts[in.byte() % 8];
    fuzznet::Script script;
    script.failSendsAfter = in.byte() % 8;
    const int requests = in.byte() % 4;
    for (int i = 0; i < requests; ++i) {
        std::size_t len = in.byte();
        if (len & 0x80) len = (len & 0x7F) * 18;  // up to and past the answer limit
        std::string text;
        for (std::size_t k = 0; k < len; ++k) {
            const std::uint8_t c = in.byte();
            text.push_back(c == 0 ? '|' : static_cast<char>(c));
        }
        script.answers.push_back(text);
    }
    script.socksChoosesPassword = (flags & 0x04) != 0;
    script.openFails = (flags & 0x10) != 0;
    script.steps = in.p;
    script.stepCount = in.n;
    fuzznet::reset(script);

    const ProxyInfo proxy = proxyOf(type, flags);
    const int count = list.number < 0 ? 0 : (list.number > 16 ? 16 : list.number);
    {
        zmq::CSConnectStream stream(timeout);
        check(stream.overTimeMs() == 1000 || stream.overTimeMs() == 2000 ||
              stream.overTimeMs() == 3000);
        if (flags & 0x40) {
            const std::int32_t r = stream.probeConnect(proxy, list);
            check(r == QURO_OK || r == QURO_ERR_SOCKET || r == QURO_ERR_PROXY_TYPE ||
                  r == QURO_ERR_CONNECT || r == QURO_ERR_PROXY_CONNECT ||
                  r == QURO_ERR_PROXY_DIALOGUE);
            check(!fuzznet::anySocketOpen());  // the probe closes what it opened
        }
        const int opens = (flags & 0x80) ? 2 : 1;
        for (int o = 0; o < opens; ++o) {
            std::int32_t index = -1;
            const zmq::FamilySetting fixed =
                (flags & 0x02) ? zmq::FamilySetting::FixedIPv6 : zmq::FamilySetting::FixedIPv4;
            const zmq::FamilySetting family =
                (flags & 0x01) ? fixed : zmq::FamilySetting::FromEachEntry;
            const std::int32_t r = stream.open(proxy, list, &index, family, (flags & 0x02) ? 1 : 0);
            check(isOpenCode(r));
            if (r != QURO_OK) {
                stream.close();
                continue;
            }
            check(index >= 0 && index < count);
            check(fuzznet::anySocketOpen());
            for (int i = 0; i < requests; ++i) {
                std::vector<char> answer(2048, '\x55');
                const std::int32_t e = stream.sendAndrecv("R|9000|801|127.0.0.1:7000|0|2|01|A||0|",
                                                          answer.data(), 2048);
                check(isExchangeCode(e));
                if (e != QURO_OK) break;
                check(std::memchr(answer.data(), '\0', answer.size()) != nullptr);
                if (!fuzznet::tainted() && o == 0) {
                    // The honest peer's text, as far as the C string reaches.
                    const std::string& want = script.answers[static_cast<std::size_t>(i)];
                    check(std::string(answer.data()) == want.substr(0, std::strlen(want.c_str())));
                }
            }
            stream.close();
        }
    }
    check(!fuzznet::anySocketOpen());
    return 0;
}
