// The command line.
#include "console/options.h"

#include <string_view>

#include "input/scan.h"

#ifndef TOKKA_VERSION
#define TOKKA_VERSION "unknown"
#endif

namespace tokka {

const char* const kUsage = "usage: tokka [--seed N] [--on-grid] [--no-blend] [--drift MS] [--natural]\n"
                           "             [--drum-channel N] [-q | --quiet] [-h | --help] [--version] [--]\n"
                           "       tokka --to-pattern FILE.mid [--shuffle] [--drum-channel N]\n"
                           "       tokka --learn-preset PERFORMANCE.mid [--shuffle] [--drum-channel N]\n"
                           "\n"
                           "Turns a drum pattern written as text, or a drum part in a MIDI file, into a\n"
                           "humanised General MIDI drum track. The settings are asked for on the\n"
                           "console; answers may come from a file: tokka < answers.txt\n"
                           "\n"
                           "  --seed N          seed the humanising with N (0..4294967295) instead of the\n"
                           "                    clock, so that a take can be made again\n"
                           "  --on-grid         move the whole take earlier, so that the hi-hats and ride\n"
                           "                    sit on the grid on average; kick and snare keep their lead\n"
                           "  --no-blend        groups that play in one step sound at their own offsets,\n"
                           "                    as they do in the 4-mic files\n"
                           "  --drift MS        a slow wander all groups share, of about MS milliseconds\n"
                           "                    (0..30), with memory from note to note\n"
                           "  --natural         all three, with the preset's jitter divided among a part\n"
                           "                    the groups share, the drift and each group's own\n"
                           "  --drum-channel N  read a MIDI pattern's drums from channel N (1..16, not 10)\n"
                           "  --to-pattern FILE print the pattern a drum MIDI file is read as, and exit\n"
                           "  --learn-preset FILE\n"
                           "                    print the preset whose takes come closest to a played\n"
                           "                    drum part, and exit\n"
                           "  --shuffle         with those two, read the file on the shuffle grid\n"
                           "  -q, --quiet       print no summary of the files written or read\n"
                           "  -h, --help        print this text and exit\n"
                           "  --version         print the version and exit\n"
                           "  --                end of the options\n"
                           "\n"
                           "The questions, the pattern file and the presets are described in tokka(1).\n";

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

// A number of milliseconds: digits, a point and digits after it allowed.
std::optional<double> millisecondsOf(std::string_view text)
{
    double value = 0;
    double weight = 0; // 0 before the point, then the weight of the next digit
    bool digits = false;
    for (const char c : text) {
        if (c == '.' && weight == 0) {
            weight = 0.1;
        } else if (isDigit(c) && text.size() <= 8) {
            value = weight == 0 ? value * 10 + (c - '0') : value + (c - '0') * weight;
            weight /= 10;
            digits = true;
        } else {
            return std::nullopt;
        }
    }
    if (!digits || value > kMaxDriftMs) {
        return std::nullopt;
    }
    return value;
}

bool refuse(std::string& error, const std::string& why)
{
    error = why + " (try 'tokka --help')";
    return false;
}

} // namespace

namespace {

// The value of an option given as "--name VALUE" or "--name=VALUE"; false
// when arg is not that option. A missing value is an error.
bool optionValue(int argc, const char* const* argv, int& i, std::string_view name, std::string_view& value,
                 std::string& error, bool& failed)
{
    const std::string_view arg = argv[i];
    if (arg == name) {
        if (i + 1 == argc) {
            failed = !refuse(error, std::string(name) + " needs a value");
            return true;
        }
        value = argv[++i];
        return true;
    }
    if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
        return true;
    }
    return false;
}

// One argument that is no value of an option before it.
bool parseOne(int argc, const char* const* argv, int& i, Options& options, std::string& error)
{
    const std::string_view arg = argv[i];
    std::string_view value;
    bool failed = false;
    if (arg == "-h" || arg == "--help") {
        options.help = true;
    } else if (arg == "--version") {
        options.version = true;
    } else if (arg == "-q" || arg == "--quiet") {
        options.quiet = true;
    } else if (arg == "--on-grid") {
        options.feel.onGrid = true;
    } else if (arg == "--no-blend") {
        options.feel.separate = true;
    } else if (arg == "--natural") {
        options.feel.natural = true;
    } else if (arg == "--shuffle") {
        options.shuffle = true;
    } else if (optionValue(argc, argv, i, "--to-pattern", value, error, failed)) {
        options.toPattern = std::string(value);
        return !failed && (!value.empty() || refuse(error, "--to-pattern needs a file"));
    } else if (optionValue(argc, argv, i, "--learn-preset", value, error, failed)) {
        options.learnPreset = std::string(value);
        return !failed && (!value.empty() || refuse(error, "--learn-preset needs a file"));
    } else if (optionValue(argc, argv, i, "--drum-channel", value, error, failed)) {
        const auto channel = failed ? std::nullopt : wholeNumber(value);
        options.drumChannel = channel.value_or(0);
        return !failed && ((channel && *channel >= 1 && *channel <= 16) ||
                           refuse(error, "--drum-channel '" + abbreviated(value) + "' is not a channel 1..16"));
    } else if (optionValue(argc, argv, i, "--drift", value, error, failed)) {
        const std::optional<double> ms = failed ? std::nullopt : millisecondsOf(value);
        options.feel.driftMs = ms.value_or(-1);
        return !failed &&
               (ms || refuse(error, "--drift '" + abbreviated(value) + "' is not a number of milliseconds 0..30"));
    } else if (optionValue(argc, argv, i, "--seed", value, error, failed)) {
        options.seed = failed ? std::nullopt : seedOf(value);
        return !failed && (options.seed ||
                           refuse(error, "--seed '" + abbreviated(value) + "' is not a whole number 0..4294967295"));
    } else {
        return refuse(error, "unknown argument '" + abbreviated(arg) + "'");
    }
    return true;
}

// Options that only go with others.
bool consistent(const Options& options, std::string& error)
{
    if (!options.toPattern.empty() && !options.learnPreset.empty()) {
        return refuse(error, "--to-pattern and --learn-preset each read a file of their own: give one");
    }
    if (options.shuffle && options.toPattern.empty() && options.learnPreset.empty()) {
        return refuse(error, "--shuffle goes with --to-pattern or --learn-preset; a run asks for it");
    }
    return true;
}

} // namespace

bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--") {
            if (i + 1 < argc) {
                return refuse(error, "unexpected argument '" + abbreviated(argv[i + 1]) + "': the files are asked for");
            }
            break;
        }
        if (!parseOne(argc, argv, i, options, error)) {
            return false;
        }
    }
    return consistent(options, error);
}

} // namespace tokka
