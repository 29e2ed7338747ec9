// Fuzz target: the command line. The input is the arguments, each ended by
// a NUL, as the system hands them over.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/options.h"
#include "invariant.h"

// Splits the input into arguments, parses them once, and checks what the parser says. A refusal
// must be one short line that points at the help; an acceptance must leave the error empty and not
// invent a seed.
const char* const kInvariantSubject = "command line";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args = {"tokka"};
    std::string arg;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    // Bytes after the last NUL still count as an argument. An empty one needs its own NUL: a, NUL,
    // NUL, b gives "a", "" and "b" after the program name.
    if (!arg.empty()) {
        args.push_back(arg);
    }
    std::vector<const char*> argv;
    argv.reserve(args.size());
    for (const std::string& a : args) {
        // These pointers borrow from args, which must not change until parsing is done.
        argv.push_back(a.c_str());
    }
    tokka::Options options;
    std::string error;
    const bool ok = tokka::parseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
    if (!ok) {
        require(!error.empty() && error.find('\n') == std::string::npos, "a refusal is one line");
        require(error.size() < 300, "a refusal quotes what it was given short");
        require(error.find("(try 'tokka --help')") != std::string::npos, "a refusal points at the help");
        return 0;
    }
    require(error.empty(), "an accepted command line says nothing");
    bool seedGiven = false;
    for (const std::string& a : args) {
        // A prefix match, so that a form such as --seed=5 counts too.
        seedGiven = seedGiven || a.rfind("--seed", 0) == 0;
    }
    require(!options.seed || seedGiven, "a seed only where one was given");
    return 0;
}
