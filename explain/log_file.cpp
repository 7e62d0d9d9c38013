// Reading the run log within its cap (see log_file.h).
#include "log_file.h"

#include <algorithm>
#include <vector>

namespace quroexplain {

namespace {

// Bytes a read asks for at a time: on the heap, since the explanation may
// run on a small thread stack.
constexpr std::size_t kChunk = 64 * 1024;

// Appends `n` bytes to `text`, whose length stays within `limit`: where it
// has no room left, into a string of twice its room or `limit`, whichever
// is less (a string that grows by itself would double past it).
void appendWithin(std::string* text, const char* bytes, std::size_t n, std::size_t limit) {
    if (text->size() + n > text->capacity()) {
        std::string larger;
        larger.reserve(std::min(limit, std::max(text->size() + n, 2 * text->capacity())));
        larger = *text;
        text->swap(larger);
    }
    text->append(bytes, n);
}

// Where the first whole line of `text`, read from `start` of `f`, begins at
// or after `from`. Read from within the file, the text may begin inside a
// line, whose rest is no line (and may look like one of any thread's): it
// is skipped, unless the byte before ends a line or is a NUL (a
// copy-and-truncate rotation's run of them ends where the library's next
// line begins).
std::size_t firstWholeLine(RegularFile& f, std::uint64_t start, const std::string& text,
                           std::size_t from) {
    if (start + from == 0) return 0;
    char before = 'x';  // not known: as inside a line
    if (from > 0) {
        before = text[from - 1];
    } else if (f.readAt(start - 1, &before, 1) != 1) {
        before = 'x';
    }
    if (before == '\n' || before == '\0') return from;
    const std::size_t end = text.find('\n', from);
    return end == std::string::npos ? text.size() : end + 1;
}

}  // namespace

LogFile readLogFile(const char* path, std::size_t cap, std::size_t slack) {
    LogFile log;
    RegularFile f(path);
    log.state = f.state();
    if (log.state != LogFileState::Read) return log;
    // From `cap` bytes before the end the file claims; but the claim bounds
    // nothing: the reading stops at cap + slack bytes, whatever comes.
    const std::uint64_t start = f.size() > cap ? f.size() - cap : 0;
    const std::size_t limit = cap + slack;
    std::vector<char> chunk(kChunk);
    std::string& text = log.text;
    // Room for what the file claims and its slack, taken once: a string
    // that grows by itself doubles, to twice the limit at worst.
    text.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(f.size() - start, cap)) + slack);
    for (std::uint64_t at = start;;) {
        // Whole chunks: some files read only in whole records (Linux's
        // /proc/self/pagemap, 8 bytes each).
        const long n = f.readAt(at, chunk.data(), chunk.size());
        if (n < 0) {
            log.state = LogFileState::Unreadable;
            text.clear();
            return log;
        }
        if (n == 0) break;
        if (text.size() + static_cast<std::size_t>(n) > limit) {
            log.state = LogFileState::Endless;
            text = std::string();
            return log;
        }
        appendWithin(&text, chunk.data(), static_cast<std::size_t>(n), limit);
        at += static_cast<std::uint64_t>(n);
    }
    text.erase(0, firstWholeLine(f, start, text, text.size() > cap ? text.size() - cap : 0));
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return log;
}

DirectoryState logDirectoryState(const char* path, std::string* directory) {
    const std::string dir = directoryOf(path);
    *directory = absoluteDirectory(dir);
    return probeDirectory(dir);
}

}  // namespace quroexplain
