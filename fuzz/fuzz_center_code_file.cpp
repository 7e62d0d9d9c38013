// The centre-code file on whatever a file can hold: readCenterCode of a file
// with arbitrary content into an output buffer of arbitrary size, and the
// round trip of writeCenterCode and readCenterCode for an arbitrary code,
// under an arbitrary customer number when the library accepts it as a name.
// Files are made in a fresh directory of their own, which the target enters
// once.
//
// Checks: the code read is NUL-terminated inside the buffer, at most size-2
// characters, has no line end left, is usable (isUsableCenterCode), and is
// what the file's first line holds (line-end conversions aside); a file
// whose code is not usable reads as none; a code without line ends
// survives the round trip cut to size-2 characters when it is usable, and
// reads as none when it is not; a refused customer number touches no file.
//
// Input: output size, customer-number length, the customer number, a NUL
// byte, then the file content.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "portal/center_code_file.h"
#include "portal/cust_no.h"

namespace fs = std::filesystem;

namespace {

using fuzzin::check;

// A directory of this process's own: two runs at once (a long run and the
// CI's smoke run, say) must not meet in each other's files. The target
// works in it for the rest of the process, so corpus and artifact paths
// given to the fuzzer must be absolute.
void enterScratchDir() {
    std::error_code ec;
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    static int local;
    fs::path dir = fs::temp_directory_path(ec) /
                   ("zmquro-fuzz-center-code-" + std::to_string(stamp) + "-" +
                    std::to_string(reinterpret_cast<std::uintptr_t>(&local) % 1000003));
    fs::create_directories(dir, ec);
    fs::current_path(dir, ec);
    check(!ec);
    static fs::path made = dir;
    std::atexit([] {
        std::error_code e;
        fs::current_path(made.parent_path(), e);
        fs::remove_all(made, e);
    });
}

std::string withoutCR(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c != '\r') out.push_back(c);
    }
    return out;
}

// What the first line of `content` gives as a code: at most max characters,
// up to and including the first line feed, then up to the first NUL, then
// without trailing line-end characters.
std::string modelCode(const std::string& content, std::size_t max) {
    std::string line = content.substr(0, max);
    const std::size_t lf = line.find('\n');
    if (lf != std::string::npos) line.resize(lf + 1);
    line = line.substr(0, std::strlen(line.c_str()));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

// False when the platform cannot make a file of that name (a name the
// library accepts may still hold characters a file system refuses).
bool writeRaw(const char* name, const std::string& bytes) {
    std::FILE* f = std::fopen(name, "wb");
    if (f == nullptr) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return true;
}

// Reads through the library into a buffer of exactly `size` bytes, cleared
// as every caller clears it.
bool readInto(const char* custNo, int size, std::string* code) {
    std::vector<char> out(static_cast<std::size_t>(size), '\0');
    const bool ok = zmq::readCenterCode(custNo, out.data(), size);
    const void* nul = std::memchr(out.data(), '\0', out.size());
    check(nul != nullptr);
    *code = out.data();
    if (size >= 2) check(code->size() <= static_cast<std::size_t>(size) - 2);
    if (!code->empty()) check(code->back() != '\n' && code->back() != '\r');
    if (ok) check(zmq::isUsableCenterCode(code->c_str()));
    if (!ok) check(code->empty());
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool entered = (enterScratchDir(), true);
    (void)entered;
    if (size < 2) return 0;
    const int outSize = data[0] % 70;  // 0 and 1 included: no room for a code
    std::size_t nameLen = data[1] % 80;
    data += 2;
    size -= 2;
    if (nameLen > size) nameLen = size;
    const std::string custNo(reinterpret_cast<const char*>(data), nameLen);
    data += nameLen;
    size -= nameLen;
    if (size > 0) {  // the NUL between name and content
        ++data;
        --size;
    }
    const std::string content(reinterpret_cast<const char*>(data), size);

    const bool usable = zmq::isUsableCustNo(custNo.c_str()) && custNo.size() == nameLen;
    const char* name = usable ? custNo.c_str() : "801";

    // Arbitrary bytes in the file.
    std::string code;
    const bool made = writeRaw(name, content);
    const bool opened = readInto(name, outSize < 1 ? 1 : outSize, &code);
    if (outSize > 2 && made && opened) {
        const std::string model = modelCode(content, static_cast<std::size_t>(outSize) - 2);
        // Text mode may drop CRs or stop at a control character.
        check(withoutCR(model).rfind(withoutCR(code), 0) == 0);
    }
    if (outSize > 2 && made && !opened) {
        // Opened but refused: the first line held a byte no code may hold.
        const std::string model = modelCode(content, static_cast<std::size_t>(outSize) - 2);
        check(!zmq::isUsableCenterCode(model.c_str()));
    }
    std::remove(name);

    // The round trip of a code the resolution could have written.
    std::string written = content.substr(0, std::strlen(content.c_str()));
    const bool plain = written.find_first_of("\r\n\x1a") == std::string::npos;
    if (zmq::writeCenterCode(name, written.c_str()) && outSize > 2) {
        const std::string cut = written.substr(0, static_cast<std::size_t>(outSize) - 2);
        const bool ok = readInto(name, outSize, &code);
        if (plain) check(ok == zmq::isUsableCenterCode(cut.c_str()));
        if (plain && ok) check(code == cut);
    }
    std::remove(name);

    // A number the library refuses never names a file.
    if (!usable && !custNo.empty() && custNo.size() == std::strlen(custNo.c_str())) {
        check(!zmq::writeCenterCode(custNo.c_str(), "01"));
        check(!readInto(custNo.c_str(), 32, &code));
    }
    return 0;
}
