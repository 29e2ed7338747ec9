// tokka: turns a drum pattern written as text into humanised General MIDI
// drum tracks, after a fixed series of questions on the console.
#include <csignal>
#include <ctime>
#include <iostream>

#include "console/options.h"
#include "console/run.h"
#include "disk/files.h"

int main(int argc, char** argv)
{
    tokka::Options options;
    std::string error;
    if (!tokka::parseOptions(argc, argv, options, error)) {
        std::cerr << "tokka: " << error << '\n';
        return 2;
    }
    if (options.help || options.version) {
        std::cout << (options.help ? tokka::kUsage : tokka::versionText());
        std::cout.flush();
        return std::cout ? 0 : 1;
    }
    const tokka::StandardDescriptors descriptors = tokka::guardStandardDescriptors();
    if (descriptors == tokka::StandardDescriptors::Unsafe) {
        return 1;
    }
    if (descriptors == tokka::StandardDescriptors::OutputWasClosed) {
        std::cout.setstate(std::ios::badbit); // the dialogue went nowhere: the run must not claim success
    }
    // Past a file-size limit a write then fails with EFBIG and is reported, instead of ending the run.
    std::signal(SIGXFSZ, SIG_IGN);
    const auto seed = options.seed;
    return tokka::runTokka(
        std::cin, std::cout, std::cerr, tokka::diskFileAccess(),
        [seed] { return seed ? static_cast<std::int64_t>(*seed) : static_cast<std::int64_t>(std::time(nullptr)); },
        {!options.quiet});
}
