// tokka: turns a drum pattern written as text into humanised General MIDI
// drum tracks, after a fixed series of questions on the console.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>
#include <unistd.h>

#include "console/console_input.h"
#include "console/humanise.h"
#include "console/learn_preset.h"
#include "console/learned_groove.h"
#include "console/options.h"
#include "console/run.h"
#include "console/to_pattern.h"
#include "disk/files.h"
#include "input/groove_file.h"

namespace {

// The help or version text; a standard output that cannot take it is an error.
int printText(const std::string& text, const char* what)
{
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        const int error = errno;
        std::fprintf(stderr, "tokka: cannot write the %s: %s\n", what, std::strerror(error));
        return 1;
    }
    return 0;
}

// A command that asks nothing: one of the file commands, or --humanise.
int runCommand(const tokka::Options& options)
{
    const tokka::Grid fileGrid = options.shuffle ? tokka::Grid::Shuffle : tokka::Grid::Straight;
    const int channel = options.choices.drumChannel;
    if (!options.learnPreset.empty()) {
        return tokka::printLearnedPreset(options.learnPreset, fileGrid, channel, options.quiet, tokka::diskFileAccess(),
                                         std::cout, std::cerr);
    }
    if (!options.learnGroove.empty()) {
        return tokka::printLearnedGroove(options.learnGroove, fileGrid, channel, options.quiet, tokka::diskFileAccess(),
                                         std::cout, std::cerr);
    }
    if (!options.toPattern.empty()) {
        return tokka::printMidiPattern(options.toPattern, fileGrid, channel, options.quiet, tokka::diskFileAccess(),
                                       std::cout, std::cerr);
    }
    return tokka::humanise(options, tokka::diskFileAccess(), std::cerr,
                           [] { return static_cast<std::int64_t>(std::time(nullptr)); });
}

// The dialogue on the console.
int runDialogue(const tokka::Options& options, const tokka::StandardFiles& standard)
{
    if (standard.state == tokka::StandardDescriptors::OutputWasClosed) {
        std::cout.setstate(std::ios::badbit); // the dialogue went nowhere: the run must not claim success
    }
    tokka::ConsoleInput input(0, std::cout, standard.inputIsFile, standard.inputIsDevice);
    std::istream in(&input);
    tokka::RunOptions runOptions;
    runOptions.summary = !options.quiet;
    runOptions.sharedConsole = standard.sharedConsole;
    runOptions.unusedAnswers = !standard.inputIsDevice;
    runOptions.stopWaiting = [&input] { input.stopWaiting(); };
    runOptions.choices = options.choices;
    runOptions.grooveName = options.groove;
    runOptions.again = options.again;
    const auto seed = options.seed;
    return tokka::runTokka(
        in, std::cout, std::cerr, tokka::diskFileAccess(),
        [seed] { return seed ? static_cast<std::int64_t>(*seed) : static_cast<std::int64_t>(std::time(nullptr)); },
        runOptions);
}

int run(int argc, char** argv)
{
    tokka::Options options;
    std::string error;
    if (!tokka::parseOptions(argc, argv, options, error)) {
        std::cerr << "tokka: " << error << '\n';
        return 2;
    }
    if (options.help || options.version) {
        return options.help ? printText(tokka::kUsage, "help text") : printText(tokka::versionText(), "version");
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Past a file-size limit, or into a pipe whose reader has gone, a write
    // then fails with EFBIG or EPIPE and is reported, instead of ending the run.
    std::signal(SIGXFSZ, SIG_IGN);
    const tokka::StandardFiles standard = tokka::guardStandardDescriptors();
    if (standard.state == tokka::StandardDescriptors::Unsafe) {
        return 1;
    }
    const bool dialogue = options.humanise.empty() && options.learnPreset.empty() && options.learnGroove.empty() &&
                          options.toPattern.empty();
    if (standard.state == tokka::StandardDescriptors::OutputWasClosed && !dialogue) {
        std::cerr << "tokka: standard output is closed; nothing was read or written\n";
        return 1;
    }
    tokka::Groove groove;
    if (!options.groove.empty()) {
        std::string detail;
        if (!tokka::loadGroove(tokka::diskFileAccess(), options.groove, groove, detail)) {
            std::cerr << "tokka: " << detail << '\n';
            return 1;
        }
        options.choices.groove = &groove;
    }
    return dialogue ? runDialogue(options, standard) : runCommand(options);
}

// Memory held from the start so that running out of it is a message: the
// first allocation that fails lets it go and throws, and the exception and
// the way back through the replace's undo then find room.
constexpr std::size_t kReserveBytes = std::size_t{16} << 10;
char* gReserve = nullptr;

void outOfMemory()
{
    delete[] gReserve;
    gReserve = nullptr;
    throw std::bad_alloc();
}

} // namespace

int main(int argc, char** argv)
{
    gReserve = new (std::nothrow) char[kReserveBytes];
    std::set_new_handler(outOfMemory);
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Nothing has been replaced: files are written only once all are built.
        static const char kOutOfMemory[] = "\ntokka: not enough memory for the run; no file was changed\n";
        const ssize_t written = ::write(2, kOutOfMemory, sizeof kOutOfMemory - 1);
        static_cast<void>(written); // nowhere to tell of a failure to tell
        return 1;
    }
}
