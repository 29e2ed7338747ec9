// Temporary files beside the outputs, the waits for other runs, and the
// signals that must not leave a temporary file behind.
//
// An output's temporary file has a name derived from the output's own
// (".NAME.tokka"), taken exclusively and locked (flock) for as long as its
// run lives: it is the output's lock too. A run that finds the name taken
// waits for the run that holds it, or settles it as a killed run's leftover
// (disk/leftovers.h). No other name is ever removed.
//
// While a run holds temporary files the ending signals are blocked, and
// taken at the points where the run can clean up: its waits, and the moment
// before it commits.
#pragma once

#include <csignal>
#include <cstddef>
#include <ctime>
#include <functional>
#include <string>

namespace tokka {

constexpr char kTempSuffix[] = ".tokka";

// The name of the temporary file of an output whose last part is base. A
// name too long for that is shortened to a prefix and a hash of the whole.
std::string tempNameFor(const std::string& base);

// Every wait for another run ends after this long, and says so after kWaitTellSeconds.
constexpr int kWaitSeconds = 10;
constexpr int kWaitTellSeconds = 1;

// The signals that end a run without a core and those that end it with one,
// whether sent by kill or raised: both must not leave temporary files.
const sigset_t& endingSignals();

// Blocks the ending signals for its life.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    // Ends the run as the signal would, once its temporary files are gone:
    // the signal is raised again and the old mask put back. Returns if a
    // handler of the caller's takes it.
    void endAs(int signal);

private:
    sigset_t previous_{};
};

// An ending signal that arrived while held and that the process does not
// ignore, taken; 0 when none. With a timeout, waits up to ms for one.
int takeEndingSignal(int ms = 0);

// A wait of one replace: its bound, the line it tells after a second, and
// the signal that ended it.
struct Wait {
    std::function<void(const std::string&)> tell; // a line for standard error
    double startedAt = -1;                        // monotonic seconds, once waiting
    bool told = false;
    int signal = 0; // the ending signal that cut it short
    bool bounded = true;
};

// Sleeps a little unless an ending signal comes. False, with why, when the
// bound is reached or a signal came (wait.signal). what names what is waited
// for, in the line told after a second.
bool pauseFor(Wait& wait, const std::string& what, std::string& why);

} // namespace tokka
