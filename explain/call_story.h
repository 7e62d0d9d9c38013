// What one library call did, read from its run log lines (story.h holds
// the records). The -v lines and the explanation of a failure are both told
// from it, and say only what the log shows.
#pragma once

#include <string>
#include <vector>

#include "run_log_lines.h"
#include "story.h"

namespace quroexplain {

// The story of the call whose lines are in `lines` (every line of the log;
// the call's own are picked out: the last call of thread `tid`, or of the
// thread of the first call when `tid` is empty). `overTimeMs` is the mapped
// time-out, for the words of a connection that timed out (0: not known).
// Every peer text in it is shown as shownText shows it.
CallStory readCallStory(const std::vector<StampedLine>& lines, int overTimeMs,
                        const std::string& tid = "");

// The same for the explanation: `call` holds the call's own lines (as
// callLinesFrom gives them), `log` every line of the log, of which only the
// start-up's proxy type is read (the portals' order stays empty: the
// explanation does not tell it).
CallStory readCallStory(const std::vector<LineView>& log, const std::vector<StampedLine>& call,
                        int overTimeMs);

}  // namespace quroexplain
