// The customer-number check that guards file names and request fields.
#include "portal/cust_no.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CustNo, AcceptsPlainNames) {
    for (const char* ok : {"801", "A", "cust-01.x", "COM0", "COM10", "LPT", "CONSOLE", "x..y",
                           "\xb2\xe9\xd1\xaf", ".x", "nul1", "CONIN", "COM\xb9\xa1"}) {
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
        // Windows drops trailing dots and blanks: "801." and "801 " would
        // read and write customer 801's file, and "..." names the directory.
        "801.",
        "801 ",
        "...",
        // Console devices: reading "CONIN$" waits for someone to type.
        "CONIN$",
        "conout$",
        "CONIN$.txt",
        // COM and LPT with a superscript digit (code page 1252) are devices too.
        "COM\xb9",
        "lpt\xb2",
        "LPT\xb3.log",
    };
    for (const std::string& s : refused) EXPECT_FALSE(zmq::isUsableCustNo(s.c_str())) << s;
    EXPECT_FALSE(zmq::isUsableCustNo(nullptr));
}

}  // namespace
