// The customer's centre-code file in the working directory.
#include "portal/center_code_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/resources.h"
#include "support/special_file.h"
#include "support/workdir.h"

namespace {

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::ScopedWorkDir;
using testsupport::writeFile;

// Exercises readCenterCode and writeCenterCode on real files. Each test works inside a
// ScopedWorkDir, because the customer number is itself the relative file name. Reading fills the
// caller's buffer and returns false, with an empty text, when the file is missing or its content
// is unfit; writing replaces the whole file. The later tests cover numbers refused before any file
// is touched and a name that cannot be opened for writing.
bool directoryIsEmpty(const std::string& path) {
    return std::filesystem::is_empty(std::filesystem::path(path));
}

TEST(CenterCodeFile, Read) {
    // These straddle the limit of 30 characters: c40 is cut to 30, c30 with CR LF has its line end
    // past the cut, and c29 with CR LF has the CR as its 30th character, which must still be
    // removed.
    const std::string c40(40, 'c'), c30(30, 'c'), c29(29, 'c');
    const std::string c30crlf = c30 + "\r\n", c29crlf = c29 + "\r\n";
    struct Case {
        const char* name;
        const char* content;  // null: no file
        bool opened;
        std::string code;
    } cases[] = {
        {"missing", nullptr, false, ""},
        {"empty", "", true, ""},
        {"plain", "01", true, "01"},
        {"LF", "01\n", true, "01"},
        {"CR LF", "01\r\n", true, "01"},
        {"CR", "01\r", true, "01"},
        {"first line only", "01\nsecond\n", true, "01"},
        {"40 characters give 30", c40.c_str(), true, c30},
        {"cut before the line end", c30crlf.c_str(), true, c30},
        {"line end inside the 30", c29crlf.c_str(), true, c29},
        {"blanks are kept", " 01 ", true, " 01 "},
        {"GBK bytes are kept", "\xd6\xd0", true, "\xd6\xd0"},
        // A code that would change the request's fields or carry a control
        // byte into it is resolved again, as without a file.
        {"a field separator", "0|1", false, ""},
        {"an escape sequence", "01\x1b[2J", false, ""},
        {"a CR inside", "0\r1\n", false, ""},
        {"a tab", "0\t1", false, ""},
        {"DEL", "01\x7f", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        if (c.content != nullptr) writeFile("801", c.content);
        char out[32];
        std::memset(out, 0, sizeof(out));
        EXPECT_EQ(zmq::readCenterCode("801", out, sizeof(out)), c.opened);
        EXPECT_EQ(std::string(out), c.code);
        // A code has at most 30 characters, so the last two bytes of the zeroed buffer must stay
        // untouched even for the file of 40.
        EXPECT_EQ(out[30], '\0');
        EXPECT_EQ(out[31], '\0');
    }
}

TEST(CenterCodeFile, MissingFileClearsTheCode) {
    ScopedWorkDir dir;
    char out[32];
    // The buffer is full of 'z', so a zero in out[0] can only come from the call.
    std::memset(out, 'z', sizeof(out));
    EXPECT_FALSE(zmq::readCenterCode("801", out, sizeof(out)));
    EXPECT_EQ(out[0], '\0');
}

TEST(CenterCodeFile, WriteHasNoLineEndAndReplaces) {
    ScopedWorkDir dir;
    EXPECT_TRUE(zmq::writeCenterCode("801", "0123"));
    EXPECT_EQ(readFile("801"), "0123");
    // Shorter than the code before it: writing over the old bytes without truncating would leave
    // "7123".
    EXPECT_TRUE(zmq::writeCenterCode("801", "7"));
    EXPECT_EQ(readFile("801"), "7");
    char out[32] = {};
    EXPECT_TRUE(zmq::readCenterCode("801", out, sizeof(out)));
    EXPECT_EQ(std::string(out), "7");

    // A null code leaves the file alone and creates none.
    EXPECT_FALSE(zmq::writeCenterCode("801", nullptr));
    EXPECT_EQ(readFile("801"), "7");
    EXPECT_FALSE(zmq::writeCenterCode("802", nullptr));
    EXPECT_FALSE(fileExists("802"));
}

// The shortest and the longest usable numbers name their files too.
TEST(CenterCodeFile, NumbersOfOneAnd63BytesNameTheirFiles) {
    for (const std::string& name : {std::string("7"), std::string(63, '6')}) {
        SCOPED_TRACE(name);
        ScopedWorkDir dir;
        EXPECT_TRUE(zmq::writeCenterCode(name.c_str(), "01"));
        EXPECT_EQ(readFile(name), "01");
        char out[32] = {};
        EXPECT_TRUE(zmq::readCenterCode(name.c_str(), out, sizeof(out)));
        EXPECT_EQ(std::string(out), "01");
    }
}

// A terminal started without standard input hands descriptor 0 to the
// first file the library opens: the code is written and read through it
// like through any other, and it is closed again.
TEST(CenterCodeFile, DescriptorZeroIsAFileLikeAnyOther) {
    ScopedWorkDir dir;
    const testsupport::DescriptorZeroFreed zero;
    if (!zero.freed()) GTEST_SKIP() << "no descriptor 0 to hand out on this platform";
    const int before = testsupport::openDescriptorCount();
    EXPECT_TRUE(zmq::writeCenterCode("801", "01"));
    char out[32] = {};
    EXPECT_TRUE(zmq::readCenterCode("801", out, sizeof(out)));
    EXPECT_EQ(std::string(out), "01");
    EXPECT_EQ(testsupport::openDescriptorCount(), before);
}

TEST(CenterCodeFile, RefusedCustomerNumbersNeverReachTheFileSystem) {
    ScopedWorkDir outer;
    // The test runs one level below the scoped directory, so "../escape", if it got through, would
    // land in outer, where the check near the end looks for it.
    std::filesystem::create_directory("work");
    std::filesystem::current_path("work");
    const std::string refused[] = {"",
                                   "../escape",
                                   "sub/x",
                                   "a\\b",
                                   "c:x",
                                   "a|b",
                                   "..",
                                   ".",
                                   "CON",
                                   "nul",
                                   "COM1.txt",
                                   std::string(64, '6'),
                                   std::string("a\nb")};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(zmq::writeCenterCode(name.c_str(), "01"));
        char out[32];
        std::memset(out, 'z', sizeof(out));
        EXPECT_FALSE(zmq::readCenterCode(name.c_str(), out, sizeof(out)));
        EXPECT_EQ(out[0], '\0');
    }
    EXPECT_FALSE(zmq::writeCenterCode(nullptr, "01"));
    char out[32] = {};
    EXPECT_FALSE(zmq::readCenterCode(nullptr, out, sizeof(out)));
    // The directory must be wholly empty, which also rules out a file created under a shortened or
    // altered form of a refused number.
    EXPECT_TRUE(directoryIsEmpty("."));
    EXPECT_FALSE(fileExists("../escape"));
    // Returns to the directory outer set up, so its destructor does not run with "work" as the
    // current directory.
    std::filesystem::current_path(outer.path());
}

TEST(CenterCodeFile, UnwritableFileIsReported) {
    ScopedWorkDir dir;
    // The number itself is acceptable here; the failure has to come from opening a directory as a
    // file.
    std::filesystem::create_directory("801");  // a directory of that name
    EXPECT_FALSE(zmq::writeCenterCode("801", "01"));
}

// A customer's file that is no regular file: a FIFO (whose plain open
// would wait for its other end for ever, under the API lock), a link to a
// device, a directory. None is read: the code reads as missing (resolved
// afresh); none is written: the write fails (its line says so). Each call
// returns at once; the special file is left as it was.
TEST(CenterCodeFile, SpecialFilesAreNeitherReadNorWritten) {
    for (const testsupport::SpecialFile& c : testsupport::kSpecialFiles) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        if (!testsupport::makeSpecialFile(c, "801")) continue;
        const std::filesystem::file_type before = std::filesystem::symlink_status("801").type();
        char out[32];
        std::memset(out, 'z', sizeof(out));
        bool read = true, written = true;
        EXPECT_TRUE(testsupport::returnsWithin(10, "801", [&] {
            read = zmq::readCenterCode("801", out, sizeof(out));
        })) << "the read waited on the file";
        EXPECT_FALSE(read);
        EXPECT_EQ(out[0], '\0');
        EXPECT_TRUE(testsupport::returnsWithin(10, "801", [&] {
            written = zmq::writeCenterCode("801", "01");
        })) << "the write waited on the file";
        EXPECT_FALSE(written);
        EXPECT_TRUE(std::filesystem::symlink_status("801").type() == before);
    }
}

// Every way a read or a write fails gives back what it opened: a "file"
// that is a directory, one that is missing, one whose code is unusable, a
// refused name, a FIFO (it opens without waiting, and is no regular file). Each path
// runs a few times, so one lost descriptor a call shows.
TEST(CenterCodeFile, FailingPathsLeaveNoDescriptor) {
    ScopedWorkDir dir;
    std::filesystem::create_directory("801");
    writeFile("802", "0|1");
    const bool fifo = testsupport::makeFifo("804");
    const int before = testsupport::openDescriptorCount();
    if (before < 0) GTEST_SKIP() << "no count of open descriptors on this platform";
    for (int i = 0; i < 3; ++i) {
        char out[32];
        EXPECT_FALSE(zmq::readCenterCode("801", out, sizeof(out)));  // a directory
        EXPECT_FALSE(zmq::writeCenterCode("801", "01"));
        EXPECT_FALSE(zmq::readCenterCode("803", out, sizeof(out)));  // missing
        EXPECT_FALSE(zmq::readCenterCode("802", out, sizeof(out)));  // unusable code
        EXPECT_FALSE(zmq::readCenterCode("../801", out, sizeof(out)));
        EXPECT_FALSE(zmq::writeCenterCode("../801", "01"));
        if (fifo) {
            // Opened without waiting, and closed again at once.
            EXPECT_TRUE(testsupport::returnsWithin(
                10, "804", [&] { EXPECT_FALSE(zmq::readCenterCode("804", out, sizeof(out))); }));
        }
    }
    EXPECT_EQ(testsupport::openDescriptorCount(), before);
}

}  // namespace
