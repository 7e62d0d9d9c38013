/*
 * Gives a test a directory of its own and reads back what a call left in it. ScopedWorkDir moves
 * the whole process there, and the other functions resolve relative names against that directory.
 * Nested objects must therefore go in reverse order of their making, each restoring the directory
 * it found. The log helpers build on each other: logMessages strips the stamps from logLines,
 * which splits what readFile returns.
 */
#include "support/workdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace testsupport {

ScopedWorkDir::ScopedWorkDir() {
    static std::atomic<int> counter{0};
    previous_ = fs::current_path().string();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "t";
    // A parameterised test has slashes in its name, which would make subdirectories:
    // "Net/Suite.Reads/0" becomes "Net_Suite_Reads_0".
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    const int n = counter++;
    keptLog_ = name + "-" + std::to_string(n) + ".log";
    // The counter starts at 0 in each process, so the thread id and the clock keep apart test
    // processes that run at once.
    fs::path p = fs::temp_directory_path() /
                 ("zmquro-" + name + "-" + std::to_string(n) + "-" +
                  std::to_string(plat::currentThreadId()) + "-" +
                  std::to_string(static_cast<long long>(
                      std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007)));
    fs::create_directories(p);
    path_ = p.string();
    fs::current_path(p);
}

ScopedWorkDir::~ScopedWorkDir() {
    // Calls given ec report a failure there instead of throwing from the destructor, so a failed
    // copy does not stop the clean-up.
    std::error_code ec;
    // ZMQURO_KEEP_LOGS=DIR keeps each directory's run log as DIR/Suite.Name-N.log,
    // so that the logs of two builds can be compared.
    const char* keep = std::getenv("ZMQURO_KEEP_LOGS");
    if (keep != nullptr && keep[0] != '\0' && fs::exists(fs::path(path_) / "zmqurolog.txt")) {
        fs::create_directories(keep, ec);
        fs::copy_file(fs::path(path_) / "zmqurolog.txt", fs::path(keep) / keptLog_,
                      fs::copy_options::overwrite_existing, ec);
    }
    // Leave first: Windows does not remove a directory that is a process's current one.
    fs::current_path(previous_, ec);
    fs::remove_all(path_, ec);
}

std::string readFile(const std::string& name) {
    // Binary mode keeps CR LF as it is on Windows, which is why logLines takes the CR off itself.
    std::ifstream f(name, std::ios::binary);
    if (!f) return {};
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool fileExists(const std::string& name) { return fs::exists(name); }

void writeFile(const std::string& name, const std::string& bytes) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f << bytes;
}

void writeLibraryDecoys() {
    for (const char* f : {"libzmquro.so", "MORVEncode64.so", "zmquro.dll", "MORVEncode64.dll"}) {
        writeFile(f, std::string("decoy of ") + f);
    }
}

std::map<std::string, std::string> directorySnapshot() {
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& e : fs::directory_iterator(".")) {
        const std::string name = e.path().filename().string();
        std::string state = e.is_regular_file() ? std::to_string(e.file_size()) : "(not a file)";
        state += " @" + std::to_string(e.last_write_time().time_since_epoch().count());
        // The content shows a change that left size and time alike; the time shows a rewrite with
        // the same bytes.
        if (e.is_regular_file()) state += " " + readFile(name);
        out[name] = state;
    }
    return out;
}

std::vector<std::string> logLines() {
    const std::string all = readFile("zmqurolog.txt");
    std::vector<std::string> out;
    std::size_t pos = 0;
    // A last line without a line feed still counts, and a final line feed adds no empty line:
    // "a\r\n\nb" gives "a", "" and "b".
    while (pos < all.size()) {
        std::size_t nl = all.find('\n', pos);
        if (nl == std::string::npos) nl = all.size();
        std::string line = all.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
        pos = nl + 1;
    }
    return out;
}

std::vector<std::string> logMessages() {
    std::vector<std::string> out;
    for (const std::string& line : logLines()) {
        // In "10:20:30 tid:7  text" the tag starts at 8 and the first double space is at 14, so
        // the message starts at 16. Double spaces within the message come later and do no harm.
        const std::size_t stamp = line.find("  ");
        if (line.size() > 8 && line.compare(8, 5, " tid:") == 0 && stamp != std::string::npos) {
            out.push_back(line.substr(stamp + 2));
        } else {
            out.push_back(line);  // the empty line after a message ending in a line feed
        }
    }
    return out;
}

int countLines(const std::vector<std::string>& lines, const std::string& prefix) {
    // rfind from position 0 can match only at the start, so this tests for a prefix without
    // searching the whole line.
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

bool hasLine(const std::vector<std::string>& lines, const std::string& prefix) {
    return countLines(lines, prefix) > 0;
}

}  // namespace testsupport
