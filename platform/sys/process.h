// Starting other programs: the hall, the program itself again, the desktop's web opener, and
// in tests the client under test.
//
// A program always gets an argument vector handed to posix_spawn, never a shell command line,
// so no character of an argument is interpreted. Every descriptor this program opens is
// close-on-exec, so a child holds none of its sockets. The child starts with the common
// signals at their default actions and none blocked, whatever this process did with them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct ProcessStart {
    std::string program;            // a path; a name without '/' is looked up in $PATH
    std::vector<std::string> args;  // argv[1..]; argv[0] is `program`
    // Added to (or replacing in) this process's environment for the child, then removed.
    std::vector<std::pair<std::string, std::string>> set_environment;
    std::vector<std::string> unset_environment;
    std::string output_file;     // the child's stdout and stderr, appended; empty: ours
    std::string working_folder;  // empty: ours
};

// Starts the program: the child's process id, or 0 when it cannot start (missing, not
// executable, an output file that cannot be opened). The caller reaps it with WaitProcess.
int StartProcess(const ProcessStart& start);
// Starts the program and lets it run on its own: nothing waits for it and no zombie stays
// behind. false when it cannot start.
bool StartDetachedProcess(const ProcessStart& start);
// Waits up to timeout_ms (kInfinite: no end) for a child of StartProcess to end: true with
// its exit code (128 + the signal number when a signal ended it); false while it still runs
// or when it is no child of ours.
bool WaitProcess(int pid, uint32_t timeout_ms, int* exit_code);
// Sends a signal to a child; false when there is no such process.
bool SignalProcess(int pid, int signal_number);

// Absolute path of the running executable; empty when it cannot be read.
std::string ProgramPath();

// Only http:// and https:// addresses (scheme in any letter case, something after "//")
// without control characters are handed to the desktop.
bool IsOpenableWebAddress(std::string_view address);
// Opens the address with the desktop's opener (xdg-open from $PATH) as its one argument,
// without waiting; false for an address IsOpenableWebAddress refuses or when the opener
// cannot start.
bool OpenWebAddress(std::string_view address);

}  // namespace platform
