// The customer-number check that guards file names and request fields.
#include "portal/cust_no.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(CustNo, AcceptsPlainNames) {
    for (const char* ok :
         {"801",        "A",    "z",     "cust-01",   "cust_01",      "-",        "_",
          "0123456789", "COM0", "COM10", "LPT",       "CONSOLE",      "nul1",     "CONIN",
          "CON-1",      "AUX_", "lptx",  "zmqurolog", "MORVEncode64", "libzmquro"}) {
        EXPECT_TRUE(zmq::isUsableCustNo(ok)) << ok;
        EXPECT_EQ(zmq::usableCustNoLength(ok), std::strlen(ok)) << ok;
    }
    EXPECT_TRUE(zmq::isUsableCustNo(std::string(63, '7').c_str()));
    EXPECT_EQ(zmq::usableCustNoLength(std::string(63, '7').c_str()), 63u);
}

TEST(CustNo, RefusesWhatIsNotAPlainName) {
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
        "aUx",
        "NUL",
        "COM1",
        "com9",
        "LPT1",
        "lpt9",
        // The library's own files, which a query would truncate or read as
        // a centre code: a dot is no longer a name byte.
        "libzmquro.so",
        "MORVEncode64.so",
        "zmquro.dll",
        "MORVEncode64.dll",
        "ZMQURO.DLL",
        "zmqurolog.txt",
        "801.",
        "x..y",
        ".x",
        "cust-01.x",
        // Blanks anywhere: Windows drops trailing ones, so "801 " is 801.
        "801 ",
        " 801",
        "8 01",
        // "$", "~" (8.3 short names), other punctuation.
        "CONIN$",
        "conout$",
        "a$",
        "ZMQURO~1",
        "a*",
        "a?",
        "a\"b",
        "a<b",
        "a>b",
        "a+b",
        "a%b",
        "a,b",
        "a=b",
        // Bytes above 0x7F: GBK text, code page 1252 superscript digits.
        "\xb2\xe9\xd1\xaf",
        "COM\xb9",
        "lpt\xb2",
        "801\xa0",
        // A UTF-8 byte-order mark first.
        std::string("\xef\xbb\xbf") + "801",
    };
    for (const std::string& s : refused) {
        EXPECT_FALSE(zmq::isUsableCustNo(s.c_str())) << s;
        EXPECT_EQ(zmq::usableCustNoLength(s.c_str()), 0u) << s;
    }
    EXPECT_FALSE(zmq::isUsableCustNo(nullptr));
    EXPECT_EQ(zmq::usableCustNoLength(nullptr), 0u);
}

}  // namespace
