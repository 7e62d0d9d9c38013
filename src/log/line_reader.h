// Reading zmqurolog.txt back: a line to the message it was written from and
// its values, and the text a line holds for given values as printf writes
// it, which readers and tests compare lines with. Nothing here writes to
// the log or needs one: programs that only read run logs (quro-query, the
// explanation library) use this and the table alone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/messages.h"

namespace zmq {

// The message as printf writes it, without the line's prefix and line
// feed: cut at its width, ended at a NUL character. It is what logLine
// writes for values without control bytes; logLine writes those as "\xNN".
std::string formatById(LogId id, ...);

template <LogId id, typename... Args>
std::string formatLogLine(Args... args) {
    static_assert(logcheck::argumentsFit<Args...>(logMessage(id).text),
                  "the arguments do not fit the message's conversions");
    if constexpr (sizeof...(Args) == 0) {
        return logMessage(id).text;
    } else {
        return formatById(id, args...);
    }
}

// One line of zmqurolog.txt read back: the message it was written from and
// the texts its conversions produced, in order.
struct LogMatch {
    LogId id;
    std::vector<std::string> values;
};

inline constexpr std::size_t kNoRoomLimit = static_cast<std::size_t>(-1);

// Maps one run-log line, as it stands after its "HH:MM:SS tid:N  " prefix
// and without its line feed, to its message. `room` is how many characters
// the line had for its message after that prefix (the line's own limit; a
// message from a longer line may have been cut by it). A line counts as
// cut only when it has exactly the length its message is cut at (width - 1,
// or `room` when that is less), and then matches by the part that is there;
// or when it is 1 to 3 characters shorter and ends inside a %s value, where
// the writer left out an escape that did not fit whole; a line longer than
// that length is never the message's.
// Where two texts fit, the one with more fixed characters wins ("connect
// switch ... ... fail %d" over a text that is all conversions). Empty when
// no message fits.
std::optional<LogMatch> matchLogLine(std::string_view line, std::size_t room = kNoRoomLimit);

// The line read as message `id` alone, by the same rules: for a reader that
// knows from the lines before which message the library writes here, where a
// peer's text in a value could make the line fit another message too.
std::optional<LogMatch> matchLogLineAs(LogId id, std::string_view line,
                                       std::size_t room = kNoRoomLimit);

}  // namespace zmq
