// The run log's lines as quro-query reads them: the message and the
// writing thread from "HH:MM:SS tid:N  message", and the time the tool saw
// the line appear (the log's own stamps have whole seconds only). The
// explanation scans a whole log as views into its text instead, and copies
// the lines of the one call it tells.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "log/line_reader.h"

namespace quroexplain {

struct StampedLine {
    long ms = 0;  // when the line was seen, from the follower's start
    std::string tid;
    std::string message;
};

// A line as views into the log's text, which outlives it.
struct LineView {
    std::string_view tid;
    std::string_view message;
};

// The longest line the library writes, without its line end.
constexpr std::size_t kLogLineMax = 1023;

// Moves the whole lines at the front of `text` (each ended by a line feed;
// a carriage return before it is dropped) of the form "HH:MM:SS tid:N
// message" into `lines`, seen at `ms`, and leaves the unfinished last line
// in `text`. A line of another form (the empty lines after messages that
// end in a line feed) or longer than kLogLineMax, which the library never
// wrote, is no line.
void takeLogLines(std::string* text, long ms, std::vector<StampedLine>* lines);
// The same lines of `text` as views into it; the unfinished last line is
// not among them.
std::vector<LineView> viewLogLines(std::string_view text);

// Whether `message` may be a line of message `id`: it begins with the
// text's fixed part before its first conversion, or ends within it (a cut
// line). What no line of `id` can fail, checked before a line is matched.
bool mayBeLineOf(zmq::LogId id, std::string_view message);

// The lines written by the thread that began the call: the ones from
// "QURO_GetSwitchList() ... ..." or "QURO_RestoralContext() ... ..." on,
// by its thread (the speed probe's workers may still be writing). With
// `tid` given: the last call of that thread, up to its next call; otherwise
// the first call of any thread.
std::vector<StampedLine> callLines(const std::vector<StampedLine>& all,
                                   const std::string& tid = "");
// The index in `all` of that call's first line; all.size() when there is
// none. For StampedLine and LineView.
template <typename Line>
std::size_t callStart(const std::vector<Line>& all, std::string_view tid = "");
// The call's lines from its first line at `from` (as callStart gives it)
// on; none when `from` is all.size().
template <typename Line>
std::vector<StampedLine> callLinesFrom(const std::vector<Line>& all, std::size_t from);

// Whether `message` is the first line of a QURO_RestoralContext call (or
// else of a QURO_GetSwitchList call, when it is a call's first line).
bool beginsRestoral(std::string_view message);

// A number of the log (a %d value, a count in a peer's answer) as strtol
// reads it: leading white space, an optional sign, the digits up to the
// first other character (none: 0); clamped to int's range, as the library
// reads a peer's numbers, where the log may hold any digits.
int logNumber(std::string_view text);

// The characters a line of thread `tid` has for its message after its
// "HH:MM:SS tid:N  " prefix (a line holds at most kLogLineMax).
std::size_t messageRoom(std::string_view tid);

}  // namespace quroexplain
