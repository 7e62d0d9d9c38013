// What quro-query asks of the system beyond the platform seam, where POSIX
// and Windows differ (posix/ and win32/ system.cpp): a private place for its
// run log, and an end by a signal that leaves neither that place nor a
// terminal without echo behind.
#pragma once

#include <string>

namespace quroquery {

// A new directory below the system's temporary directory that only this
// user may enter (mode 0700 on POSIX); "" when none could be made.
std::string makePrivateDir();

// Creates `path` empty, readable and writable by this user alone.
bool createPrivateFile(const std::string& path);

// From now on, an end by a signal (on POSIX every signal whose default
// action ends the process: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
// SIGUSR1, SIGALRM, ..., the real-time ones too; on Windows the console's
// Ctrl-C, Ctrl-Break and close) first removes `file` and then `dir`, and
// then ends the process as the signal would have: raised again with its
// default action. A signal the process inherited as ignored (nohup's
// SIGHUP) stays ignored.
void removeAtSignal(const std::string& file, const std::string& dir);
// The normal way out removes them itself: the signal no longer does.
void keepAtSignal();

// While one lives, an end by such a signal first puts the terminal's input
// modes (echo) back as they were when it was made: a prompt that turned
// echo off leaves none behind.
class TerminalGuard {
public:
    TerminalGuard();
    ~TerminalGuard();
    TerminalGuard(const TerminalGuard&) = delete;
    TerminalGuard& operator=(const TerminalGuard&) = delete;
};

}  // namespace quroquery
