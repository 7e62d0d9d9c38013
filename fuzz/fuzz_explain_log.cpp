// The explanation library's reading of a run log on arbitrary bytes: the
// log's line form, the calls of a thread, the story of the last one (every
// line read back by the library's message table, peer texts and all) and
// the record it fills. The log carries what portals, gateways and proxies
// sent, so its lines are hostile input.
//
// Checks: every text of the record is NUL-terminated within its field,
// valid UTF-8, and holds no control character (but the line feeds of
// `text`); found is 0 or 1; the class is one of the list.
//
// Input: one byte choosing the code the call returned, then the log's
// bytes. The calling thread is "7": "tid:7" lines are its own. The two
// codes a call returns before it writes to the log are told from the code
// alone, as the export tells them.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "explain/record.h"
#include "fuzz_input.h"
#include "zmquro.h"
#include "zmquro_explain.h"

namespace {

using fuzzin::check;

void checkShown(const char* field, std::size_t size, bool lineFeeds) {
    const void* nul = std::memchr(field, '\0', size);
    check(nul != nullptr);
    const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(nul) - field);
    for (std::size_t i = 0; i < len;) {
        const unsigned char b = static_cast<unsigned char>(field[i]);
        const std::size_t n = b < 0x80         ? 1
                              : (b >> 5) == 6  ? 2
                              : (b >> 4) == 14 ? 3
                              : (b >> 3) == 30 ? 4
                                               : 0;
        check(n != 0 && i + n <= len);
        std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const unsigned char c = static_cast<unsigned char>(field[i + k]);
            check((c & 0xC0) == 0x80);
            cp = (cp << 6) | (c & 0x3F);
        }
        const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) ||
                             (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) ||
                             cp == 0x2028 || cp == 0x2029;
        check(!control || (lineFeeds && cp == '\n'));
        i += n;
    }
}

// The codes a call returns, and one the list does not hold.
constexpr std::int32_t kCodes[] = {
#define FUZZ_CODE(code, name, utf8, gbk) code,
    QURO_ERROR_LIST(FUZZ_CODE)
#undef FUZZ_CODE
        0x7777};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::int32_t code = kCodes[data[0] % (sizeof(kCodes) / sizeof(kCodes[0]))];
    const std::string log(reinterpret_cast<const char*>(data + 1), size - 1);
    auto record = std::make_unique<QuroExplanation>();
    std::memset(record.get(), 0, sizeof(*record));
    if (!quroexplain::explainFromCodeAlone(code, record.get())) {
        quroexplain::explainFromLog(log, "7", code, record.get());
    }
    const QuroExplanation& e = *record;
    check(e.code == code);
    check(e.found == 0 || e.found == 1);
    check(e.causeClass >= 0 && e.causeClass < QURO_CAUSE_LIST_END);
    checkShown(e.call, sizeof(e.call), false);
    checkShown(e.peer, sizeof(e.peer), false);
    checkShown(e.step, sizeof(e.step), false);
    checkShown(e.sentence, sizeof(e.sentence), false);
    checkShown(e.text, sizeof(e.text), true);
    return 0;
}
