// The command line.
#include "console/options.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <vector>

#include "input/scan.h"
#include "model/text.h"

#ifndef TOKKA_VERSION
// Turns the command line into an Options value, or into one line saying why it is refused.
// parseOptions walks the arguments with a shared Parse cursor; parseOne handles one argument and
// may move the cursor past the values it takes. Options are noted by name as they come, since one
// that decides which others are allowed may follow later, and consistent checks the combinations
// only after the last argument. Each refusal goes through refuse, and parsing stops at the first.
#define TOKKA_VERSION "unknown"
#endif

namespace tokka {

const char* const kUsage = "usage: tokka [--seed N] [--on-grid] [--no-blend] [--drift MS] [--natural]\n"
                           "             [--groove FILE] [--amount P] [--swing P | --swing-sixteenths P]\n"
                           "             [--drum-channel N] [-q | --quiet] [-h | --help]\n"
                           "             [--version] [--]\n"
                           "       tokka --to-pattern FILE.mid [--shuffle] [--drum-channel N]\n"
                           "       tokka --learn-preset PERFORMANCE.mid [--shuffle] [--drum-channel N]\n"
                           "       tokka --learn-groove PERFORMANCE.mid [--shuffle] [--drum-channel N]\n"
                           "       tokka --humanise IN (-o OUT | --4-mic KICK SNARE REST) [--preset NAME|FILE]\n"
                           "             [--plain [--on-grid] [--no-blend] [--drift MS]] [--shuffle] [--quantise]\n"
                           "             [--groove FILE] [--amount P] [--swing P | --swing-sixteenths P]\n"
                           "             [--tempo BPM] [--seed N] [--drum-channel N] [-q]\n"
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
                           "  --groove FILE     play the groove --learn-groove wrote in place of the\n"
                           "                    preset: a feel of its own, without the four above\n"
                           "  --amount P        keep P% (0..200) of what the feel adds to the grid and the\n"
                           "                    velocities: 0 leaves them, 100 is the feel as it is; or\n"
                           "                    each its own: --amount timing=50,velocity=120\n"
                           "  --swing P         swing the eighths: each \"&\" at P% of the beat (50..75;\n"
                           "                    66.7 is a triplet feel), its sixteenths with it: --swing 60\n"
                           "  --swing-sixteenths P\n"
                           "                    swing each pair of sixteenths instead: --swing-sixteenths 55\n"
                           "  --drum-channel N  read a MIDI file's drums from channel N (1..16); without\n"
                           "                    it, channel 10, the General MIDI drum channel\n"
                           "  --to-pattern FILE print the pattern a drum MIDI file is read as, and exit\n"
                           "  --learn-preset FILE\n"
                           "                    print the preset whose takes come closest to a played\n"
                           "                    drum part, and exit\n"
                           "  --learn-groove FILE\n"
                           "                    print the groove of a played drum part: where each group\n"
                           "                    sits and each voice's velocity at each place in the bar\n"
                           "  --shuffle         with those, read the file on the shuffle grid\n"
                           "  --humanise IN     humanise a MIDI song as it is, or a text pattern, into -o OUT\n"
                           "                    or --4-mic KICK SNARE REST; - is standard input or output\n"
                           "  --preset NAME|FILE  studio (the default), funk, loose, or a preset file\n"
                           "  --plain           the preset without --natural's feel, which --humanise plays\n"
                           "  --quantise        each drum note onto its nearest step before humanising\n"
                           "  --tempo BPM       a text pattern's tempo (40..255, default 120)\n"
                           "  -q, --quiet       print no summary of the files written or read, nor the\n"
                           "                    learner's comments\n"
                           "  -h, --help        print this text and exit\n"
                           "  --version         print the version and exit\n"
                           "  --                end of the options\n"
                           "\n"
                           "The questions, the pattern file and the presets are described in tokka(1).\n";

std::string versionText() { return std::string("tokka ") + TOKKA_VERSION + "\n"; }

namespace {

// Every number option takes a leading '+', as the dialogue's answers do.
std::string_view unsigned_(std::string_view text) { return !text.empty() && text[0] == '+' ? text.substr(1) : text; }

// Reads a seed digit by digit, giving nothing for text that is empty, too long, holds another
// character or exceeds 32 bits; the caller turns that into the message.
std::optional<std::uint32_t> seedOf(std::string_view text)
{
    text = unsigned_(text);
    // Ten digits are enough for 4294967295, and the cap keeps the 64-bit sum from overflowing, as
    // the largest ten-digit number is 9999999999. Leading zeros count, so 00000000001 with its
    // eleven digits is refused.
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
    // Ten digits can still pass 32 bits: 4294967296 is refused here and would otherwise be cut to
    // 0 by the cast.
    if (value > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// A number of no more than most: digits, a point and digits after it allowed.
std::optional<double> decimalOf(std::string_view text, double most)
{
    text = unsigned_(text);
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
    if (!digits || value > most) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> millisecondsOf(std::string_view text) { return decimalOf(text, kMaxDriftMs); }

// A percentage within least..most, its '%' allowed.
std::optional<double> percentOf(std::string_view text, double least, double most)
{
    if (!text.empty() && text.back() == '%') {
        text.remove_suffix(1);
    }
    const std::optional<double> value = decimalOf(text, most);
    return value && *value >= least ? value : std::nullopt;
}

bool usageError(std::string& error, const std::string& why)
{
    error = why + " (try 'tokka --help')";
    return false;
}

} // namespace

namespace {

// The command line being read, and the options with a value already given.
struct Parse {
    int argc;
    const char* const* argv;
    // Index of the argument being read. Helpers that take a value leave it on the last argument
    // they used, because the loop in parseOptions steps on by one.
    int i = 1;
    // Only options that go through optionValue are noted here; a plain flag such as --on-grid may
    // be repeated. The views point at the names passed in, which must outlive the parse, as
    // parseOne's string literals do.
    std::vector<std::string_view> given;
    std::string& error;
    std::string* pendingFile = nullptr; // a file option's file, when an option came before it
};

// The value of an option given as "--name VALUE" or "--name=VALUE"; false
// when the argument is not that option. A missing value, or the option
// given a second time, is an error.
bool optionValue(Parse& p, std::string_view name, std::string_view& value, bool& failed)
{
    const std::string_view arg = p.argv[p.i];
    const bool spaced = arg == name;
    if (!spaced && !(arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=')) {
        return false;
    }
    if (std::find(p.given.begin(), p.given.end(), name) != p.given.end()) {
        failed = !usageError(p.error, std::string(name) + " is given twice");
        return true;
    }
    p.given.push_back(name);
    if (spaced) {
        if (p.i + 1 == p.argc) {
            failed = !usageError(p.error, std::string(name) + " needs a value");
            return true;
        }
        value = p.argv[++p.i];
        return true;
    }
    value = arg.substr(name.size() + 1);
    return true;
}

// The file of --to-pattern or --learn-preset. An option may stand between
// the two (--learn-preset --shuffle take.mid): the file is then the next
// argument that is no option. "--name=VALUE" takes VALUE as it is.
bool fileOf(Parse& p, std::string_view arg, std::string_view value, std::string& file)
{
    const std::string name(arg.substr(0, arg.find('=')));
    if (value.empty()) {
        return usageError(p.error, name + " needs a file");
    }
    if (arg.find('=') == std::string_view::npos && value.size() > 1 && value[0] == '-') {
        --p.i; // the option is read as one
        p.pendingFile = &file;
        file = name; // known to be asked for, until the file comes
        return true;
    }
    file = std::string(value);
    return true;
}

// Which command an option goes with: any, a dialogue run, or --humanise.
// The first option given that goes with only one is noted by its name, so
// that one beside another command is named in the usage error.
enum class Scope : std::uint8_t { Any, Run, Humanise };

void noteScope(Options& options, Scope scope, std::string_view name)
{
    std::string& first = scope == Scope::Run ? options.runOnly : options.humaniseOnly;
    if (scope != Scope::Any && first.empty()) {
        first = std::string(name);
    }
}

// The options of no value, and what each sets.
struct FlagOption {
    std::string_view name;
    std::string_view alias; // empty: none
    Scope scope;
    void (*set)(Options& options);
};

constexpr FlagOption kFlagOptions[] = {
    {"-h", "--help", Scope::Any, [](Options& o) { o.help = true; }},
    {"--version", "", Scope::Any, [](Options& o) { o.version = true; }},
    {"-q", "--quiet", Scope::Any, [](Options& o) { o.quiet = true; }},
    {"--on-grid", "", Scope::Run, [](Options& o) { o.choices.feel.onGrid = true; }},
    {"--no-blend", "", Scope::Run, [](Options& o) { o.choices.feel.separate = true; }},
    {"--natural", "", Scope::Run, [](Options& o) { o.choices.feel.natural = true; }},
    {"--shuffle", "", Scope::Any, [](Options& o) { o.shuffle = true; }},
    {"--plain", "", Scope::Humanise, [](Options& o) { o.plain = true; }},
    {"--quantise", "", Scope::Humanise, [](Options& o) { o.quantise = true; }},
};

bool takeTempo(Parse& p, Options& o, std::string_view value)
{
    const auto tempo = wholeNumber(unsigned_(value));
    o.tempo = tempo;
    return (tempo && *tempo >= kMinTempo && *tempo <= kMaxTempo) ||
           usageError(p.error, "--tempo '" + abbreviated(value) + "' is not a tempo 40..255");
}

bool takeDrumChannel(Parse& p, Options& o, std::string_view value)
{
    const auto channel = wholeNumber(value);
    o.choices.drumChannel = channel.value_or(0);
    return (channel && *channel >= 1 && *channel <= 16) ||
           usageError(p.error, "--drum-channel '" + abbreviated(value) + "' is not a channel 1..16");
}

bool takeDrift(Parse& p, Options& o, std::string_view value)
{
    const std::optional<double> ms = millisecondsOf(value);
    o.choices.feel.driftMs = ms.value_or(-1);
    return ms || usageError(p.error, "--drift '" + abbreviated(value) + "' is not a number of milliseconds 0..30");
}

// --amount P, or --amount timing=P,velocity=Q (either alone), 0..200%.
bool takeAmount(Parse& p, Options& o, std::string_view value)
{
    const std::string bad = "--amount '" + abbreviated(value) + "' is not a percentage 0..200, nor timing=P,velocity=Q";
    FeelAmount& amount = o.choices.feel.amount;
    if (value.find('=') == std::string_view::npos) {
        const std::optional<double> all = percentOf(value, 0, 100 * kMostAmount);
        amount.timing = amount.velocity = all.value_or(100) / 100;
        return all || usageError(p.error, bad);
    }
    bool timing = false;
    bool velocity = false;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        const std::string_view part = value.substr(0, comma);
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        const std::size_t equals = part.find('=');
        const std::string_view key = part.substr(0, equals);
        const std::optional<double> figure =
            equals == std::string_view::npos ? std::nullopt : percentOf(part.substr(equals + 1), 0, 100 * kMostAmount);
        bool& seen = key == "timing" ? timing : velocity;
        if (!figure || (key != "timing" && key != "velocity") || seen ||
            (comma != std::string_view::npos && value.empty())) {
            return usageError(p.error, bad);
        }
        seen = true;
        (key == "timing" ? amount.timing : amount.velocity) = *figure / 100;
    }
    return true;
}

// --swing P or --swing-sixteenths P, 50..75%.
bool takeSwing(Parse& p, Options& o, std::string_view value, SwingOf of)
{
    const char* name = of == SwingOf::Eighths ? "--swing" : "--swing-sixteenths";
    Swing& swing = o.choices.feel.swing;
    if (o.swingGiven) {
        return usageError(p.error, "--swing and --swing-sixteenths each swing the grid: give one");
    }
    o.swingGiven = true;
    const std::optional<double> percent = percentOf(value, kLeastSwing, kMostSwing);
    swing.percent = percent.value_or(kLeastSwing);
    swing.of = of;
    return percent ||
           usageError(p.error, std::string(name) + " '" + abbreviated(value) + "' is not a percentage 50..75");
}

bool takeSeed(Parse& p, Options& o, std::string_view value)
{
    o.seed = seedOf(value);
    return o.seed || usageError(p.error, "--seed '" + abbreviated(value) + "' is not a whole number 0..4294967295");
}

// The options with a value, "--name VALUE" or "--name=VALUE", and what
// each takes it as; file options may have an option before their file.
struct ValueOption {
    std::string_view name;
    Scope scope;
    std::string Options::*file; // the file a file option names; else take does
    bool (*take)(Parse& p, Options& options, std::string_view value);
};

constexpr ValueOption kValueOptions[] = {
    {"--humanise", Scope::Any, &Options::humanise, nullptr},
    {"--preset", Scope::Humanise, nullptr,
     [](Parse& p, Options& o, std::string_view value) {
         o.preset = std::string(value);
         return !value.empty() || usageError(p.error, "--preset needs a name or a file");
     }},
    {"--tempo", Scope::Humanise, nullptr, takeTempo},
    {"--to-pattern", Scope::Any, &Options::toPattern, nullptr},
    {"--learn-preset", Scope::Any, &Options::learnPreset, nullptr},
    {"--learn-groove", Scope::Any, &Options::learnGroove, nullptr},
    {"--groove", Scope::Run, &Options::groove, nullptr},
    {"--drum-channel", Scope::Any, nullptr, takeDrumChannel},
    {"--drift", Scope::Run, nullptr, takeDrift},
    {"--amount", Scope::Run, nullptr, takeAmount},
    {"--swing", Scope::Run, nullptr,
     [](Parse& p, Options& o, std::string_view value) { return takeSwing(p, o, value, SwingOf::Eighths); }},
    {"--swing-sixteenths", Scope::Run, nullptr,
     [](Parse& p, Options& o, std::string_view value) { return takeSwing(p, o, value, SwingOf::Sixteenths); }},
    {"--seed", Scope::Run, nullptr, takeSeed},
};

// --4-mic KICK SNARE REST: the three names that follow.
bool fourMicNames(Parse& p, Options& options)
{
    if (!options.outputs.empty()) {
        return usageError(p.error, options.fourMic ? "--4-mic is given twice"
                                                   : "-o and --4-mic each name the outputs: give one");
    }
    options.fourMic = true;
    noteScope(options, Scope::Humanise, "--4-mic");
    for (int k = 0; k < 3; ++k) {
        if (p.i + 1 == p.argc) {
            return usageError(p.error, "--4-mic needs three files: the kick's, the snare's and the rest's");
        }
        options.outputs.emplace_back(p.argv[++p.i]);
    }
    return true;
}

// -o OUT or -o=OUT.
bool outputName(Parse& p, Options& options, std::string_view arg)
{
    const std::string_view name =
        arg == "-o" ? (p.i + 1 < p.argc ? std::string_view(p.argv[++p.i]) : "") : arg.substr(3);
    if (!options.outputs.empty()) {
        return usageError(p.error,
                          options.fourMic ? "-o and --4-mic each name the outputs: give one" : "-o is given twice");
    }
    noteScope(options, Scope::Humanise, "-o");
    options.outputs.emplace_back(name);
    return !name.empty() || usageError(p.error, "-o needs a file");
}

// One argument that is no value of an option before it.
bool parseOne(Parse& p, Options& options)
{
    const std::string_view arg = p.argv[p.i];
    if (p.pendingFile != nullptr && !arg.empty() && arg[0] != '-') {
        *p.pendingFile = std::string(arg); // the file of a file option an option came between
        p.pendingFile = nullptr;
        return true;
    }
    const FlagOption* flag = std::find_if(std::begin(kFlagOptions), std::end(kFlagOptions), [arg](const FlagOption& f) {
        return arg == f.name || (!f.alias.empty() && arg == f.alias);
    });
    if (flag != std::end(kFlagOptions)) {
        flag->set(options);
        noteScope(options, flag->scope, arg);
        return true;
    }
    if (arg == "--4-mic") {
        return fourMicNames(p, options);
    }
    if (arg == "-o" || (arg.size() > 2 && arg.substr(0, 3) == "-o=")) {
        return outputName(p, options, arg);
    }
    for (const ValueOption& v : kValueOptions) {
        std::string_view value;
        bool failed = false;
        if (optionValue(p, v.name, value, failed)) {
            noteScope(options, v.scope, v.name);
            return !failed && (v.file != nullptr ? fileOf(p, arg, value, options.*v.file) : v.take(p, options, value));
        }
    }
    return usageError(p.error, "unknown argument '" + abbreviated(arg) + "'");
}

// --humanise and what goes with it.
bool consistentHumanise(const Options& options, std::string& error)
{
    if (options.humanise.empty()) {
        return options.humaniseOnly.empty() || usageError(error, options.humaniseOnly + " goes with --humanise");
    }
    if (options.outputs.empty()) {
        return usageError(error, "--humanise needs -o OUT, or --4-mic KICK SNARE REST");
    }
    if (!options.groove.empty() && (options.plain || !options.preset.empty())) {
        return usageError(error, std::string(options.plain ? "--plain" : "--preset") +
                                     " and --groove each choose the feel: give one");
    }
    const bool feel = options.choices.feel.onGrid || options.choices.feel.separate || options.choices.feel.driftMs >= 0;
    if (feel && !options.plain && options.groove.empty()) {
        return usageError(error, std::string(options.choices.feel.onGrid     ? "--on-grid"
                                             : options.choices.feel.separate ? "--no-blend"
                                                                             : "--drift") +
                                     " goes with --plain: --humanise plays with --natural's feel");
    }
    if (options.shuffle && options.swingGiven) {
        return usageError(error, "--swing swings straight sixteenths, and --shuffle is a grid of its own: give one");
    }
    if (options.plain && options.choices.feel.natural) {
        return usageError(error, "--plain and --natural each choose the feel: give one");
    }
    return true;
}

// A groove is a feel of its own: the options that shape another go without it.
bool consistentGroove(const Options& options, std::string& error)
{
    const FeelOptions& feel = options.choices.feel;
    const char* other = feel.natural        ? "--natural"
                        : feel.onGrid       ? "--on-grid"
                        : feel.separate     ? "--no-blend"
                        : feel.driftMs >= 0 ? "--drift"
                                            : nullptr;
    return options.groove.empty() || other == nullptr ||
           usageError(error, std::string(other) + " goes without --groove: a groove plays a feel of its own");
}

// Options that only go with others.
bool consistent(const Options& options, std::string& error)
{
    const bool fileCommand = !options.toPattern.empty() || !options.learnPreset.empty() || !options.learnGroove.empty();
    const int commands = (options.toPattern.empty() ? 0 : 1) + (options.learnPreset.empty() ? 0 : 1) +
                         (options.learnGroove.empty() ? 0 : 1) + (options.humanise.empty() ? 0 : 1);
    if (commands > 1) {
        return usageError(error,
                          options.learnGroove.empty()
                              ? "--to-pattern, --learn-preset and --humanise each read a file of their own: give one"
                              : "--learn-groove reads a file of its own, as --to-pattern, --learn-preset and "
                                "--humanise do: give one");
    }
    if (options.shuffle && !fileCommand && options.humanise.empty()) {
        return usageError(error, "--shuffle goes with --to-pattern, --learn-preset or --humanise; a run asks for it");
    }
    if (fileCommand && !options.runOnly.empty()) {
        return usageError(error, options.runOnly + " goes with a run, not with " +
                                     (!options.toPattern.empty()     ? "--to-pattern"
                                      : !options.learnPreset.empty() ? "--learn-preset"
                                                                     : "--learn-groove"));
    }
    return consistentGroove(options, error) && consistentHumanise(options, error);
}

} // namespace

namespace {

// The spellings musicians type for the options that have their own.
std::string spelledAsOurs(std::string arg)
{
    for (const auto& [theirs, ours] :
         {std::pair<std::string_view, std::string_view>{"--humanize", "--humanise"}, {"--quantize", "--quantise"}}) {
        if (arg.compare(0, theirs.size(), theirs) == 0 && (arg.size() == theirs.size() || arg[theirs.size()] == '=')) {
            arg.replace(0, theirs.size(), ours);
        }
    }
    return arg;
}

// The arguments but --seed and its value, to repeat the take with its seed.
std::vector<std::string> withoutSeed(const std::vector<std::string>& args)
{
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") {
            break;
        }
        if (args[i] == "--seed") {
            ++i;
        } else if (args[i].compare(0, 7, "--seed=") != 0) {
            kept.push_back(args[i]);
        }
    }
    return kept;
}

} // namespace

bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        args.push_back(spelledAsOurs(argv[i]));
    }
    std::vector<const char*> spelled(args.size() + 1);
    spelled[0] = argc > 0 ? argv[0] : "tokka";
    std::transform(args.begin(), args.end(), spelled.begin() + 1, [](const std::string& arg) { return arg.c_str(); });
    options.again = withoutSeed(args);
    argv = spelled.data();
    Parse p{argc, argv, 1, {}, error, nullptr};
    for (; p.i < argc; ++p.i) {
        if (std::string_view(argv[p.i]) == "--") {
            if (p.i + 1 < argc) {
                return usageError(error,
                                  "unexpected argument '" + abbreviated(argv[p.i + 1]) + "': the files are asked for");
            }
            break;
        }
        if (!parseOne(p, options)) {
            return false;
        }
    }
    if (p.pendingFile != nullptr) {
        return usageError(error, *p.pendingFile + " needs a file");
    }
    // "-" is standard input and output; any other name is taken as given.
    return consistent(options, error);
}

} // namespace tokka
