// Field access on records and the three requests, byte for byte.
#include "portal/requests.h"
#include "text/fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kUntouched = '#';

// What getField left in a buffer of `size` bytes prefilled with '#': the
// field's text when it wrote (then every byte after the text must be zero),
// or "<untouched>" when every byte still holds '#'.
std::string fieldOf(const char* record, int n, int size, char sep) {
    std::vector<char> out(static_cast<std::size_t>(size), kUntouched);
    zmq::getField(record, n, out.data(), size, sep);
    if (std::string(out.begin(), out.end()) == std::string(out.size(), kUntouched)) {
        return "<untouched>";
    }
    std::string text(out.data(), strnlen(out.data(), out.size()));
    for (std::size_t i = text.size(); i < out.size(); ++i) {
        if (out[i] != '\0') return "<not cleared>";
    }
    return text;
}

TEST(Record, GetField) {
    const std::string f40(40, 'f'), f31(31, 'g');
    const std::string long40 = "x|" + f40 + "|y";
    const std::string long31 = f31 + "|";
    struct Case {
        const char* record;
        int n;
        int size;
        char sep;
        std::string want;
    } cases[] = {
        {"A||B", 0, 8, '|', "A"},
        {"A||B", 1, 8, '|', ""},
        {"A||B", 2, 8, '|', "B"},
        {"A||B", 3, 8, '|', "<untouched>"},
        {"a|b|", 1, 8, '|', "b"},
        {"a|b|", 2, 8, '|', "<untouched>"},  // the empty field after a final separator
        {"", 0, 8, '|', "<untouched>"},
        {"|", 0, 8, '|', ""},
        {"|", 1, 8, '|', "<untouched>"},
        {"abc", 0, 8, '|', "abc"},  // ends at the last character, which it keeps
        {"abc", -1, 8, '|', "<untouched>"},
        {long40.c_str(), 1, 32, '|', std::string(31, 'f')},
        {long31.c_str(), 0, 32, '|', f31},
        {"abc|d", 0, 1, '|', ""},  // room for the NUL only
        {"fe80::1:900", 0, 8, ':', "fe80"},
        {"fe80::1:900", 1, 8, ':', ""},
        {"fe80::1:900", 3, 8, ':', "900"},
        {"5#300#2.5", 1, 32, '#', "300"},
        {"a,b,,c", 3, 8, ',', "c"},
        {"\xb2\xe9|\xd1\xaf", 1, 8, '|', "\xd1\xaf"},  // multi-byte text passes untouched
        {"a|b", 0, 8, '\0', "a|b"},                    // a NUL separator never occurs in a text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.record) + " n=" + std::to_string(c.n) + " sep=" + c.sep);
        EXPECT_EQ(fieldOf(c.record, c.n, c.size, c.sep), c.want);
    }
    char out[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    zmq::getField(nullptr, 0, out, sizeof(out), '|');
    zmq::getField("a", 0, out, 0, '|');
    EXPECT_EQ(std::string(out, 4), "####");
    zmq::getField("a", 0, nullptr, 4, '|');  // no output buffer: nothing to do
}

TEST(Record, FieldCursorReadsWhatGetFieldReads) {
    const char* records[] = {"", "|", "a", "a|", "|a", "a||b", "a|b|", "||", ",x,,y,"};
    for (const char* r : records) {
        for (char sep : {'|', ','}) {
            SCOPED_TRACE(std::string(r) + " sep=" + sep);
            zmq::FieldCursor cursor(r, sep);
            for (int n = 0; n < 6; ++n) {
                char viaCursor[4];
                char viaGet[4] = {};
                bool present = cursor.next(viaCursor, sizeof(viaCursor));
                zmq::getField(r, n, viaGet, sizeof(viaGet), sep);
                EXPECT_EQ(std::string(viaCursor, 4), std::string(viaGet, 4)) << "field " << n;
                EXPECT_EQ(present, fieldOf(r, n, 4, sep) != "<untouched>") << "field " << n;
            }
        }
    }
}

// The buffer after setField: text, then zeros up to size-2, and the last
// byte as the caller left it (checked separately).
constexpr int kWhole = INT32_MIN;

struct SetCase {
    const char* name;
    std::string record;  // initial text
    int size;
    const char* value;
    int valueLen;  // kWhole: strlen(value)
    int n;
    char sep;
    std::string want;
};

TEST(Record, SetField) {
    const std::string nearlyFull = std::string(13, 'a') + "|";  // 14 of 15 characters
    const SetCase cases[] = {
        {"append to a request", "R|9000|", 256, "801", kWhole, 2, '|', "R|9000|801|"},
        {"pad an empty field", "R|9000|801|", 256, "0", kWhole, 4, '|', "R|9000|801||0|"},
        {"replace", "a|b|c|", 256, "x", kWhole, 1, '|', "a|x|c|"},
        {"replace field 0", "a|b|", 256, "zz", kWhole, 0, '|', "zz|b|"},
        {"replace the unterminated last field", "a|b|c", 256, "x", kWhole, 1, '|', "a|x|c"},
        {"text after the last separator is lost", "R|9000", 256, "v", kWhole, 2, '|', "R||v|"},
        {"empty record", "", 256, "v", kWhole, 2, '|', "||v|"},
        {"empty value", "a|", 256, "", kWhole, 1, '|', "a||"},
        {"null value", "a|", 256, nullptr, 5, 1, '|', "a||"},
        {"value cut to its length", "a|", 256, "abcdef", 3, 1, '|', "a|abc|"},
        {"length beyond the value's NUL", "a|", 256, "ab", 50, 1, '|', "a|ab|"},
        {"negative length", "a|", 256, "ab", -5, 1, '|', "a||"},
        {"cut to size-1", "R|9000|", 8, "801", kWhole, 2, '|', "R|9000|"},
        {"cut inside the value", "R|", 8, "abcdefgh", kWhole, 1, '|', "R|abcde"},
        {"far field in a small buffer", "a|", 16, "v", kWhole, 300, '|',
         "a" + std::string(14, '|')},
        {"padding a nearly full record", nearlyFull, 16, "v", kWhole, 20, '|', nearlyFull + "|"},
        {"other separator", "1,2,", 64, "9", kWhole, 3, ',', "1,2,,9,"},
        {"negative field number", "a|b|", 16, "x", kWhole, -1, '|', "a|b|"},
        {"size 1 writes nothing", "", 1, "x", kWhole, 0, '|', ""},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> buf(static_cast<std::size_t>(c.size), '\0');
        std::memcpy(buf.data(), c.record.data(), c.record.size());
        const int len = c.valueLen != kWhole ? c.valueLen : static_cast<int>(std::strlen(c.value));
        zmq::setField(c.value, len, c.n, buf.data(), c.size, c.sep);
        EXPECT_EQ(std::string(buf.data()), c.want);
        for (std::size_t i = c.want.size(); i < buf.size(); ++i) {
            ASSERT_EQ(buf[i], '\0') << "byte " << i;
        }
    }
}

TEST(Record, SetFieldReadsAndWritesOnlyItsBuffer) {
    // A buffer without any NUL: the text ends before the last byte, which is
    // never written.
    char buf[8];
    std::memset(buf, 'x', sizeof(buf));
    zmq::setField("v", 1, 0, buf, sizeof(buf), '|');
    EXPECT_EQ(std::string(buf, 8), std::string("v|\0\0\0\0\0x", 8));

    // Bytes after the NUL are not part of the record, separators included.
    char tail[16] = "a|";
    std::memcpy(tail + 3, "|||", 3);
    zmq::setField("v", 1, 2, tail, sizeof(tail), '|');
    EXPECT_EQ(std::string(tail), "a||v|");

    // The value may be a piece of the record itself.
    char self[32] = "abc|def|";
    zmq::setField(self + 4, 3, 0, self, sizeof(self), '|');
    EXPECT_EQ(std::string(self), "def|def|");

    zmq::setField("v", 1, 0, nullptr, 16, '|');  // no record: nothing to do
}

std::string switchRequest(const char* CustNo, const char* addr, int port, int type,
                          const char* code, char producer, int ipType) {
    QuroAddr portal;
    std::memset(&portal, 0, sizeof(portal));
    std::memcpy(portal.addr, addr, strnlen(addr, sizeof(portal.addr)));
    portal.port = port;
    char buf[zmq::kRequestSize];
    std::memset(buf, 0x5A, sizeof(buf));  // the builder clears it
    zmq::Query query;
    query.CustNo = CustNo;
    query.SwitchType = type;
    query.IPType = ipType;
    zmq::buildSwitchRequest(buf, sizeof(buf), query, code, portal, producer);
    EXPECT_EQ(buf[sizeof(buf) - 1], '\0');
    return std::string(buf);
}

std::string loginRequest(const char* CustNo) {
    char buf[zmq::kRequestSize];
    zmq::buildLoginRequest(buf, sizeof(buf), CustNo);
    return buf;
}

std::string centerCodeQuery(const char* CustNo) {
    char buf[zmq::kRequestSize];
    zmq::buildCenterCodeQuery(buf, sizeof(buf), CustNo);
    return buf;
}

TEST(Record, Requests) {
    const std::string c247(247, '7'), c248(248, '8'), c300(300, '3');
    const std::string a68(68, 'a');
    struct Case {
        const char* name;
        std::string got;
        std::string want;
    } cases[] = {
        {"gateway list", switchRequest("801", "10.0.0.5", 700, 2, "01", 'A', 0),
         "R|9000|801|10.0.0.5:700|0|2|01|A||0|"},
        {"producer NUL", switchRequest("801", "10.0.0.5", 700, 2, "01", '\0', 0),
         "R|9000|801|10.0.0.5:700|0|2|01|||0|"},
        {"centre-code lookup", switchRequest("801", "10.0.0.5", 700, 6, "", 'A', 0),
         "R|9000|801|10.0.0.5:700|0|6||A||0|"},
        {"IPv6 portal", switchRequest("801", "::1", 9000, 8, "01", 'B', 1),
         "R|9000|801|::1:9000|0|8|01|B||1|"},
        {"extreme numbers", switchRequest("801", "h", -1, INT32_MIN, "01", 'A', INT32_MAX),
         "R|9000|801|h:-1|0|-2147483648|01|A||2147483647|"},
        // 68 address bytes without a NUL: read no further, cut to 63.
        {"unterminated portal address", switchRequest("1", a68.c_str(), 7, 2, "", 'A', 0),
         "R|9000|1|" + std::string(63, 'a') + "|0|2||A||0|"},
        // A separator inside the customer number ends field 2 there; the
        // piece after it is then field 3 and is replaced by the portal.
        {"separator in the customer number",
         switchRequest("8|01", "10.0.0.5", 700, 2, "01", 'A', 0),
         "R|9000|8|10.0.0.5:700|0|2|01|A||0|"},
        // 7 + 247 + 1 = 255: the customer number fills the request.
        {"customer number filling the buffer",
         switchRequest(c247.c_str(), "10.0.0.5", 700, 2, "01", 'A', 0), "R|9000|" + c247 + "|"},
        // One more: cut before its separator, so the next field drops it.
        {"customer number cut", switchRequest(c248.c_str(), "10.0.0.5", 700, 2, "01", 'A', 0),
         "R|9000||10.0.0.5:700|0|2|01|A||0|"},
        {"login", loginRequest("801"), "R|5001||5001||P_zmquro|801||127.0.0.1|||2|||"},
        {"login, null customer", loginRequest(nullptr),
         "R|5001||5001||P_zmquro|||127.0.0.1|||2|||"},
        {"login cut", loginRequest(c300.c_str()), "R|5001||5001||P_zmquro|" + c300.substr(0, 232)},
        {"centre-code query", centerCodeQuery("801"), "R|||5129||P_zmquro|801||1||"},
        {"centre-code query cut", centerCodeQuery(c300.c_str()),
         "R|||5129||P_zmquro|" + c300.substr(0, 236)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
        EXPECT_LE(c.got.size(), 255u);
    }
}

}  // namespace
