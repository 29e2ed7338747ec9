// The command line.
#include "console/options.h"

#include <string_view>

#include "input/scan.h"

#ifndef TOKKA_VERSION
#define TOKKA_VERSION "unknown"
#endif

namespace tokka {

const char* const kUsage = "usage: tokka [--seed N] [-q | --quiet] [-h | --help] [--version]\n"
                           "\n"
                           "Turns a drum pattern written as text into a humanised General MIDI drum\n"
                           "track. The settings are asked for on the console; answers may come from a\n"
                           "file: tokka < answers.txt\n"
                           "\n"
                           "  --seed N     seed the humanising with N (0..4294967295) instead of the\n"
                           "               clock, so that a take can be made again\n"
                           "  -q, --quiet  print no summary of the files written\n"
                           "  -h, --help   print this text and exit\n"
                           "  --version    print the version and exit\n";

std::string versionText() { return std::string("tokka ") + TOKKA_VERSION + "\n"; }

namespace {

std::optional<std::uint32_t> seedOf(std::string_view text)
{
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (!isDigit(c)) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

bool refuse(std::string& error, const std::string& why)
{
    error = why + " (try 'tokka --help')";
    return false;
}

} // namespace

bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--seed" || arg.substr(0, 7) == "--seed=") {
            std::string_view value;
            if (arg == "--seed") {
                if (i + 1 == argc) {
                    return refuse(error, "--seed needs a value");
                }
                value = argv[++i];
            } else {
                value = arg.substr(7);
            }
            options.seed = seedOf(value);
            if (!options.seed) {
                return refuse(error, "--seed '" + abbreviated(value) + "' is not a whole number 0..4294967295");
            }
        } else {
            return refuse(error, "unknown argument '" + abbreviated(arg) + "'");
        }
    }
    return true;
}

} // namespace tokka
