// Temporary files beside the outputs, and the signals that must not leave
// them behind.
//
// A temporary file is named ".tokka-" and eight letters or digits, made with
// O_EXCL in its output's directory, and locked (flock) for as long as its run
// lives. A caught signal that would end the run removes them first; a kill
// that cannot be caught leaves them, and a later run in that directory
// removes those that no live run holds once they are a few minutes old.
#pragma once

#include <csignal>
#include <cstddef>
#include <ctime>

namespace tokka {

constexpr std::size_t kMaxTemps = 4;
constexpr char kTempPrefix[] = ".tokka-";
constexpr std::size_t kTempNameSize = sizeof kTempPrefix + 8; // prefix, 8 characters, NUL

// Unchanged for this long and unlocked, a temporary file belongs
// to a run that was killed.
constexpr std::time_t kStaleTempSeconds = std::time_t{10} * 60;

// Blocks the signals that end a run while it lives.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t previous_{};
};

// For the life of one replace, a signal that would end the run removes its
// temporary files first and then ends it as the signal would. A signal the
// caller ignores (nohup) stays ignored.
//
// A process that ends after its replace calls keepTempCleanup() first: the
// handlers are then set once and stay, since with no temporary file left
// they end the process as the signal would anyway. That spares an empty
// run one system call a signal.
void keepTempCleanup();

class TempCleanup {
public:
    TempCleanup();
    ~TempCleanup();
    TempCleanup(const TempCleanup&) = delete;
    TempCleanup& operator=(const TempCleanup&) = delete;
};

// Creates, locks and registers a temporary file in the directory dirFd.
// Returns its descriptor and fills name, or -1 with errno set.
int createTemp(int dirFd, char (&name)[kTempNameSize]);

// Removes the temporary file and forgets it.
void removeTemp(int dirFd, const char* name);

// Forgets every registered temporary file, once none is left on the disk.
void forgetTemps();

// Removes the temporary files of killed runs in a directory opened for
// reading: ours, unlocked, and older than kStaleTempSeconds.
void removeStaleTemps(int dirFd);

} // namespace tokka
