// A fresh temporary working directory for one test: the library writes its
// run log and centre-code files into the current directory. With
// ZMQURO_KEEP_LOGS set to a directory, the run log is copied there when the
// working directory goes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

class ScopedWorkDir {
public:
    ScopedWorkDir();
    ~ScopedWorkDir();
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
    std::string keptLog_;  // its name under ZMQURO_KEEP_LOGS
};

// Whole file as bytes; empty when missing.
std::string readFile(const std::string& name);
bool fileExists(const std::string& name);
void writeFile(const std::string& name, const std::string& bytes);

// Writes files named as the library's own (both builds' library and codec
// files) into the current directory, as a terminal's folder holds them, for
// tests that show a call touches none of them.
void writeLibraryDecoys();

// Every entry of the current directory: name -> size, modification time and
// content, to show that a call changed no file, created none and removed none.
std::map<std::string, std::string> directorySnapshot();

// The run log's lines in the current directory, as they are but without
// their line ends (LF, or CR LF).
std::vector<std::string> logLines();

// The same lines, each without its time and thread stamp ("HH:MM:SS
// tid:N  ").
std::vector<std::string> logMessages();

// How many of `lines` begin with `prefix`; whether one does.
int countLines(const std::vector<std::string>& lines, const std::string& prefix);
bool hasLine(const std::vector<std::string>& lines, const std::string& prefix);

}  // namespace testsupport
