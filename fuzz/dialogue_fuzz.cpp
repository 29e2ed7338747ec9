// Fuzz target: the whole program, answers and file contents from the fuzzer,
// files in memory. Every file it writes must be a valid, complete MIDI file.
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "console/run.h"
#include "support.h"

namespace {

void require(bool condition, const std::string& what)
{
    if (!condition) {
        std::fprintf(stderr, "dialogue invariant broken: %s\n", what.c_str());
        __builtin_trap();
    }
}

// Splits at the first NUL: the answers, then the rest.
std::string_view take(std::string_view& data)
{
    const std::size_t nul = data.find('\0');
    const std::string_view part = data.substr(0, nul);
    data = nul == std::string_view::npos ? std::string_view{} : data.substr(nul + 1);
    return part;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string answers(take(rest));
    const std::string pattern(take(rest));
    const std::string preset(rest);

    // Any name reads as the pattern, except the preset files.
    tokka::test::MemoryFiles files;
    tokka::FileAccess access = files.access();
    access.readPieces = [&](const std::string& name, const tokka::PieceReader& take, std::string& why) {
        if (name == "missing.txt") {
            why = "No such file or directory";
            return false;
        }
        const std::string_view text = name.rfind("TOKKA", 0) == 0 ? preset : pattern;
        // Pieces of a size the input picks, so that every boundary gets met.
        const std::size_t piece = 1 + text.size() % 13;
        for (std::size_t at = 0; at < text.size(); at += piece) {
            if (!take(text.substr(at, piece))) {
                break;
            }
        }
        return true;
    };
    std::istringstream in(answers);
    std::ostringstream out;
    std::ostringstream err;
    const int status = tokka::runTokka(in, out, err, access, [] { return std::int64_t{1767225600}; });

    require(status == 0 || status == 1, "exit status 0 or 1");
    require(status == 0 ? err.str().empty() : err.str().rfind("\ntokka: ", 0) == 0,
            "an error has its detail line, a success none");
    for (const auto& [name, content] : files.files) {
        const tokka::test::Bytes bytes(content.begin(), content.end());
        std::string error;
        const bool valid = tokka::test::checkTrackInvariants(bytes, error);
        require(valid, name + ": " + error);
    }
    return 0;
}
