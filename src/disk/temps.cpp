// Temporary files, the waits for other runs, and the signals that must not
// leave a temporary file behind.
#include "disk/temps.h"

#include "disk/paths.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <numeric>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tokka {

namespace {

// NAME_MAX of the file systems in use: one name's bytes.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kKeptPrefixBytes = 200;

// FNV-1a: a shortened name must still differ for different long names.
std::uint64_t hashOf(const std::string& text)
{
    return std::accumulate(
        text.begin(), text.end(), std::uint64_t{14695981039346656037ULL},
        [](std::uint64_t h, char c) { return (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL; });
}

sigset_t makeEndingSignals()
{
    // Every signal whose default ends the process; SIGPIPE and SIGXFSZ are
    // ignored by the program, so that their writes fail instead.
    static constexpr int kFixed[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2,   SIGALRM,
                                     SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT, SIGABRT,
                                     SIGSEGV,   SIGBUS,  SIGSYS,  SIGTRAP, SIGILL,  SIGFPE};
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kFixed) {
        sigaddset(&set, s);
    }
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
        sigaddset(&set, s);
    }
    return set;
}

double monotonicSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

std::string tempNameFor(const std::string& base)
{
    std::string whole = "." + base + kTempSuffix;
    if (whole.size() <= kMaxNameBytes) {
        return whole;
    }
    char hash[24];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(hashOf(base)));
    return "." + base.substr(0, kKeptPrefixBytes) + hash + kTempSuffix;
}

const sigset_t& endingSignals()
{
    static const sigset_t set = makeEndingSignals();
    return set;
}

SignalsHeld::SignalsHeld() { ::sigprocmask(SIG_BLOCK, &endingSignals(), &previous_); }

SignalsHeld::~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void SignalsHeld::endAs(int signal)
{
    // Held, the signal waits for the mask: raise returns, and putting the
    // old mask back delivers it.
    ::raise(signal);
    // cppcheck-suppress unreachableCode
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

int takeEndingSignal(int ms)
{
    const timespec timeout{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    siginfo_t info{};
    const int signal = ::sigtimedwait(&endingSignals(), &info, &timeout);
    if (signal <= 0) {
        return 0;
    }
    // Held, a signal the caller ignores (nohup) is still delivered here.
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    return action.sa_handler == SIG_IGN ? 0 : signal;
}

bool pauseFor(Wait& wait, const std::string& what, std::string& why)
{
    const double now = monotonicSeconds();
    if (wait.startedAt < 0) {
        wait.startedAt = now;
    }
    if (wait.bounded && now - wait.startedAt >= kWaitSeconds) {
        why = "waited " + std::to_string(kWaitSeconds) + " s for " + what + "; gave up";
        return false;
    }
    if (!wait.told && now - wait.startedAt >= kWaitTellSeconds) {
        wait.told = true;
        if (wait.tell) {
            wait.tell("waiting for " + what);
        }
    }
    wait.signal = takeEndingSignal(20);
    if (wait.signal != 0) {
        why = "ended by a signal";
        return false;
    }
    return true;
}

} // namespace tokka
