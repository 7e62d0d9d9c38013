// Thread counts for checks that a call leaves no thread behind.
#pragma once

#include <functional>

namespace testsupport {

constexpr int kNoFloor = 1 << 30;

// Threads of this process right now; -1 when unknown.
int processThreadCount();

// The count a leak check compares against. First a throwaway thread is
// started and joined: a runtime may start a helper of its own with the
// first thread a process creates (ThreadSanitizer's background thread,
// which never ends), so a count taken before any thread existed is one too
// low. Given a `floor` (the count before the test started the library),
// it then waits, a few seconds at most, until the count is at or below it
// or has not changed for half a second, so that library threads still on
// their way out (a warm-up listener, probe workers, a reaper) are not
// taken into the count, where they would hide a thread that a later call
// leaks. -1 when the count is unknown.
int settledThreadCount(int floor = kNoFloor);

// Waits at most `ms` for the count to come down to `target`; the count
// seen last (-1 when unknown).
int threadCountDownTo(int target, int ms);

// The same for any count (of handles, of open files): `count()` asked
// until it is at or below `target`, at most `ms` long; the count seen last.
int countDownTo(const std::function<int()>& count, int target, int ms);

}  // namespace testsupport
