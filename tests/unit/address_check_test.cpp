// numericEndpoint: the one check every address passes before a connection
// is made to it or a proxy is asked for it. Texts a portal or a caller
// could give, with the verdict and, where accepted, the address bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/address.h"

namespace {

struct Case {
    std::string text;
    int port;
    bool ok;
    std::vector<int> bytes;  // when ok: 4 or 16 address bytes
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << "\" " << c.port; }

const std::vector<int> k127 = {127, 0, 0, 1};
std::vector<int> six(std::initializer_list<int> b) { return std::vector<int>(b); }

class AddressCheck : public ::testing::TestWithParam<Case> {};

TEST_P(AddressCheck, AcceptsNumericLiteralsOnly) {
    const Case& c = GetParam();
    plat::SockAddr a;
    a.port = 77;
    const bool ok = zmq::numericEndpoint(c.text.c_str(), c.port, &a);
    ASSERT_EQ(ok, c.ok);
    if (!ok) {
        EXPECT_EQ(a.port, 0);  // cleared
        return;
    }
    EXPECT_EQ(a.port, c.port);
    ASSERT_TRUE(c.bytes.size() == 4 || c.bytes.size() == 16);
    EXPECT_EQ(a.family, c.bytes.size() == 4 ? plat::Family::V4 : plat::Family::V6);
    for (std::size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(a.bytes[i], c.bytes[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressCheck,
    ::testing::Values(
        // IPv4: inet_addr's forms, the last number filling the bytes left.
        Case{"127.0.0.1", 80, true, k127}, Case{"0.0.0.0", 1, false, {}},
        Case{"255.255.255.255", 65535, false, {}},
        Case{"10.20.30.40", 9000, true, {10, 20, 30, 40}}, Case{"127.1", 80, true, k127},
        Case{"127.0.1", 80, true, k127}, Case{"1.2.3", 80, true, {1, 2, 0, 3}},
        Case{"2130706433", 80, true, k127}, Case{"0x7f.0.0.1", 80, true, k127},
        Case{"0x7f000001", 80, true, k127}, Case{"0177.0.0.1", 80, true, k127},
        Case{"127.000.0.1", 80, true, k127}, Case{"01.2.3.4", 80, true, {1, 2, 3, 4}},
        Case{"127.000.000.001", 80, true, k127},
        Case{"0X7F.0x10.0xFFFF", 80, true, {127, 16, 255, 255}}, Case{"1.0x", 80, false, {}},
        Case{"08.0.0.1", 80, false, {}}, Case{"1.2.3.0xg", 80, false, {}},
        Case{"1.16777216", 80, false, {}}, Case{"1.2.65536", 80, false, {}},
        Case{"4294967295", 80, false, {}}, Case{"4294967296", 80, false, {}},
        Case{"0", 80, false, {}}, Case{"256.0.0.1", 80, false, {}},
        Case{"1.2.3.4.5", 80, false, {}}, Case{"1.2.3.", 80, false, {}},
        Case{".1.2.3", 80, false, {}}, Case{"1..2.3", 80, false, {}},
        Case{"1.2.3.1234", 80, false, {}}, Case{"+1.2.3.4", 80, false, {}},
        // Anything around the literal.
        Case{" 127.0.0.1", 80, false, {}}, Case{"127.0.0.1 ", 80, false, {}},
        Case{"127.0.0.1\r\n", 80, false, {}}, Case{"127.0.0.1\t", 80, false, {}},
        Case{"127.0.0.1:80", 80, false, {}}, Case{"127.0.0.1:1 HTTP/1.0\r\n\r\n", 80, false, {}},
        Case{"", 80, false, {}}, Case{"localhost", 80, false, {}},
        Case{"gateway.example", 80, false, {}}, Case{"a.b.c.d", 80, false, {}},
        // Ports.
        Case{"127.0.0.1", 0, false, {}}, Case{"127.0.0.1", -1, false, {}},
        Case{"127.0.0.1", 65536, false, {}}, Case{"127.0.0.1", 70000, false, {}},
        Case{"127.0.0.1", 1, true, k127},
        // IPv6.
        Case{"::1", 443, true, six({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
        Case{"::", 443, false, {}}, Case{"0::0", 443, false, {}},
        Case{"fd00::1", 443, true, six({0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})},
        Case{"1::", 443, true, six({0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        Case{"1:2:3:4:5:6:7:8", 443, true, six({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8})},
        Case{"1:2:3:4:5:6:7::", 443, true, six({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0})},
        Case{"FEDC:BA98::0076:5432", 443, true,
             six({0xfe, 0xdc, 0xba, 0x98, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x76, 0x54, 0x32})},
        // An IPv4-mapped address is the IPv4 host it names.
        Case{"::ffff:127.0.0.1", 443, true, k127}, Case{"::FFFF:7f00:1", 443, true, k127},
        Case{"::ffff:0.0.0.0", 443, false, {}},
        Case{"::fffe:127.0.0.1", 443, true,
             six({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xfe, 127, 0, 0, 1})},
        Case{"1:2:3:4:5:6:1.2.3.4", 443, true,
             six({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 1, 2, 3, 4})},
        Case{"1:2:3:4:5:6:7:8:9", 443, false, {}}, Case{"1:2:3:4:5:6:7", 443, false, {}},
        Case{"1::2::3", 443, false, {}}, Case{":::", 443, false, {}}, Case{":1", 443, false, {}},
        Case{"1:", 443, false, {}}, Case{"1:::2", 443, false, {}},
        Case{"1::2:3:4:5:6:7:8", 443, false, {}}, Case{"12345::1", 443, false, {}},
        Case{"fe80::1%eth0", 443, false, {}}, Case{"fe80::1%1", 443, false, {}},
        Case{"[::1]", 443, false, {}}, Case{"::g", 443, false, {}},
        Case{"::ffff:1.2.3", 443, false, {}}, Case{"::ffff:01.2.3.4", 443, false, {}},
        Case{"1.2.3.4::", 443, false, {}}, Case{"1:2:3:4:5:6:7:1.2.3.4", 443, false, {}},
        Case{"::1 ", 443, false, {}}, Case{"::1", 0, false, {}}),
    [](const ::testing::TestParamInfo<Case>& i) { return "case" + std::to_string(i.index); });

// A text that fills its 68-byte field without a NUL is too long to be one.
TEST(AddressCheckBounds, ReadsAtMostTheFieldAndRefusesNull) {
    char field[68];
    std::memset(field, '1', sizeof(field));
    plat::SockAddr a;
    EXPECT_FALSE(zmq::numericEndpoint(field, 80, &a));
    EXPECT_FALSE(zmq::numericEndpoint(nullptr, 80, &a));
    // The longest IPv6 text is far inside the limit.
    const char longest[] = "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255";
    EXPECT_TRUE(zmq::numericEndpoint(longest, 80, &a));
}

}  // namespace
