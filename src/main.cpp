// tokka: turns a drum pattern written as text into humanised General MIDI
// drum tracks, after a fixed series of questions on the console.
#include <csignal>
#include <ctime>
#include <iostream>

#include "console/files.h"
#include "console/run.h"

int main()
{
    const tokka::StandardDescriptors descriptors = tokka::guardStandardDescriptors();
    if (descriptors == tokka::StandardDescriptors::Unsafe) {
        return 1;
    }
    if (descriptors == tokka::StandardDescriptors::OutputWasClosed) {
        std::cout.setstate(std::ios::badbit); // the dialogue went nowhere: the run must not claim success
    }
    // Past a file-size limit a write then fails with EFBIG and is reported, instead of ending the run.
    std::signal(SIGXFSZ, SIG_IGN);
    return tokka::runTokka(std::cin, std::cout, std::cerr, tokka::diskFileAccess(),
                           [] { return static_cast<std::int64_t>(std::time(nullptr)); });
}
