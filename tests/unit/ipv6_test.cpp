// The address kinds the IPv6 routine table tells apart.
#include "state/ipv6.h"
#include "text/address.h"

#include <gtest/gtest.h>

#include <string>

#include "support/loopback_server.h"

namespace {

TEST(Address, KindsOfTexts) {
    testsupport::ensureNet();
    // The test stops here if the routine table does not load, since the IPv6 answers below are
    // meant to come from it.
    ASSERT_TRUE(zmq::loadIpv6Api());
    struct Case {
        const char* text;
        bool v4, v6, literal;
    } cases[] = {
        {"10.0.0.1", true, false, false},
        {"127.0.0.1", true, false, false},
        {"10.1", true, false, false},
        {"0x7f.1", true, false, false},
        {"255.255.255.255", false, false, false},
        {"portal-a", false, false, false},
        {"10.0.0.1:80", false, false, false},
        {"fd00::1", false, true, true},
        {"::1", false, true, true},
        {"fe80::1:900", false, true, true},
        {"a:b:c", false, true, true},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(zmq::isIPv4Address(c.text), c.v4);
        EXPECT_EQ(zmq::isIPv6Address(c.text), c.v6);
        EXPECT_EQ(zmq::isIPv6Literal(c.text), c.literal);
    }
    EXPECT_FALSE(zmq::isIPv6Literal(nullptr));
    // Longer than any address field: only the first 127 bytes are looked at.
    EXPECT_FALSE(zmq::isIPv6Literal((std::string(200, 'a') + "::").c_str()));
    // "::1" is fifteen zero bytes and then a 1, so bytes[15] shows the order. "a:b:c" passes both
    // IPv6 predicates above, yet has no 16-byte form.
    unsigned char bytes[16];
    EXPECT_TRUE(zmq::ipv6Bytes("::1", bytes));
    EXPECT_EQ(bytes[15], 1);
    EXPECT_FALSE(zmq::ipv6Bytes("a:b:c", bytes));
}

}  // namespace
