// parseSwitchAnswer and takeSwitchInfos on arbitrary answers, as a portal
// could send them, up to the 2047 characters the receive buffer holds.
// Checks: a refusal stores nothing; a take delivers at most 16 gateways with
// NUL-terminated, non-empty addresses free of bytes below 0x20 and 0x7F, and
// empties the store; the parsed list, weighted and ordered, is in gateway
// order and cut to 16.
//
// Input: byte 0 picks SwitchType (low 4 bits) and IPType (bit 4), byte 1 the
// length of the customer number that follows (mod 64; one the library would
// refuse is replaced by "801"), then the answer text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "portal/switch_answer.h"
#include "state/context.h"
#include "portal/cust_no.h"
#include "text/fields.h"
#include "selection/answer_parser.h"

namespace {

using fuzzin::check;

constexpr std::size_t kAnswerBuffer = 2048;

// NaN after every number; this is the order the parser promises.
bool keyLess(float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// An address the caller may be given: present, terminated inside its field,
// no control byte.
bool deliverable(const char* addr, std::size_t size) {
    const void* nul = std::memchr(addr, '\0', size);
    if (nul == nullptr || addr[0] == '\0') return false;
    for (const char* p = addr; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool before(const zmq::SwitchInfo& a, const zmq::SwitchInfo& b) {
    if (keyLess(a.weight, b.weight)) return true;
    if (keyLess(b.weight, a.weight)) return false;
    return keyLess(a.secondaryKey, b.secondaryKey);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::int32_t SwitchType = 2, IPType = 0;
    std::string CustNo = "801";
    if (size >= 2) {
        SwitchType = data[0] & 0x0F;
        IPType = (data[0] >> 4) & 1;
        std::size_t len = data[1] % 64;
        if (len > size - 2) len = size - 2;
        std::string candidate(reinterpret_cast<const char*>(data + 2), len);
        if (zmq::isUsableCustNo(candidate.c_str()) && candidate.size() == len) CustNo = candidate;
        data += 2 + len;
        size -= 2 + len;
    }

    // The receive buffer: exactly 2048 bytes, cleared, the answer in front.
    std::vector<char> answer(kAnswerBuffer, '\0');
    std::memcpy(answer.data(), data, std::min(size, kAnswerBuffer - 1));

    zmq::PortalContext ctx;
    const std::int32_t rc =
        zmq::storeSwitchAnswer(ctx, answer.data(), {CustNo.c_str(), SwitchType, IPType});
    check(rc == QURO_OK || rc == QURO_ERR_PORTAL_REFUSED || rc == QURO_ERR_CENTER_DISABLED);
    check(ctx.store.entryCount() <= 1);
    if (rc != QURO_OK) check(ctx.store.entryCount() == 0);

    SwitchList list;
    std::memset(&list, 0x5A, sizeof(list));
    ctx.store.takeSwitchInfos({CustNo.c_str(), SwitchType, IPType}, &list);
    check(list.number >= 0 && list.number <= QURO_MAX_ADDRS);
    for (int i = 0; i < list.number; ++i) {
        check(deliverable(list.entry[i].addr, sizeof(list.entry[i].addr)));
    }
    for (int i = list.number; i < QURO_MAX_ADDRS; ++i) {
        check(static_cast<unsigned char>(list.entry[i].addr[0]) == 0x5A);
    }
    check(ctx.store.entryCount() == 0);

    // The same list through the parts, to see the order itself.
    std::vector<char> field(kAnswerBuffer, '\0');
    zmq::getField(answer.data(), 17, field.data(), static_cast<int>(field.size()), '|');
    std::vector<zmq::SwitchInfo> infos = zmq::readSwitchInfos(field.data(), INT32_MAX);
    std::fill(field.begin(), field.end(), '\0');
    zmq::getField(answer.data(), 20, field.data(), static_cast<int>(field.size()), '|');
    const std::vector<zmq::StrategyPair> strategy = zmq::readStrategy(field.data());
    const std::size_t parsed = infos.size();
    zmq::strategyCalculate(infos, strategy);
    check(infos.size() == std::min<std::size_t>(parsed, QURO_MAX_ADDRS));
    for (std::size_t i = 1; i < infos.size(); ++i) check(!before(infos[i], infos[i - 1]));
    for (const zmq::SwitchInfo& s : infos) {
        check(deliverable(s.address, sizeof(s.address)));
        check(std::memchr(s.auxText, '\0', sizeof(s.auxText)) != nullptr);
    }
    return 0;
}
