// tokka: turns a drum pattern written as text into humanised General MIDI
// drum tracks, after a fixed series of questions on the console.
#include <ctime>
#include <iostream>

#include "console/files.h"
#include "console/run.h"

int main()
{
    return tokka::runTokka(std::cin, std::cout, std::cerr, tokka::diskFileAccess(),
                           [] { return static_cast<std::int64_t>(std::time(nullptr)); });
}
