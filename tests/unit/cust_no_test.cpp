// The customer-number check that guards file names and request fields.
#include "portal/cust_no.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CustNo, AcceptsPlainNames) {
    for (const char* ok : {"801", "A", "cust-01.x", "COM0", "COM10", "LPT", "CONSOLE", "x..y",
                           "\xb2\xe9\xd1\xaf", "...", "nul1"}) {
        EXPECT_TRUE(zmq::isUsableCustNo(ok)) << ok;
    }
    EXPECT_TRUE(zmq::isUsableCustNo(std::string(63, '7').c_str()));
}

TEST(CustNo, RefusesWhatIsNotAPlainFileName) {
    const std::string refused[] = {
        "",
        std::string(64, '7'),
        std::string(500, '7'),
        "a/b",
        "a\\b",
        "c:x",
        "a|b",
        "a\tb",
        std::string("a\x01", 2),
        "a\x7f",
        ".",
        "..",
        "CON",
        "con",
        "Prn",
        "aux.txt",
        "NUL",
        "nul.tar.gz",
        "COM1",
        "com9.log",
        "LPT1",
        "lpt9",
        "CON .txt",
    };
    for (const std::string& s : refused) EXPECT_FALSE(zmq::isUsableCustNo(s.c_str())) << s;
    EXPECT_FALSE(zmq::isUsableCustNo(nullptr));
}

}  // namespace
