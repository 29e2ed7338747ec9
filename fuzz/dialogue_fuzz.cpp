// Fuzz target: the whole program, answers and file contents from the fuzzer,
// files in memory. Every file it writes must be a valid, complete MIDI file.
// The input is three parts, each a two-byte length and its bytes: the
// answers, the pattern and the preset.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "console/run.h"
#include "invariant.h"
#include "support.h"

const char* const kInvariantSubject = "dialogue";

namespace {

// The next part of the input: two bytes of length, low byte first, then
// that many bytes (or what is left). NUL bytes reach the dialogue as any other.
std::string_view take(std::string_view& data)
{
    if (data.size() < 2) {
        data = {};
        return {};
    }
    const std::size_t length =
        static_cast<unsigned char>(data[0]) | static_cast<std::size_t>(static_cast<unsigned char>(data[1])) << 8;
    data.remove_prefix(2);
    const std::string_view part = data.substr(0, length);
    data.remove_prefix(part.size());
    return part;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string answers(take(rest));
    const std::string pattern(take(rest));
    const std::string preset(take(rest));

    // Any name reads as the pattern, except the preset files.
    tokka::test::MemoryFiles files;
    tokka::FileAccess access = files.access();
    access.open = [&](const std::string& name, tokka::ByteSource& source, std::string& why) {
        if (name == "missing.txt") {
            why = "No such file or directory";
            return tokka::ReadEnd::CannotOpen;
        }
        const std::string_view text = name.rfind("TOKKA", 0) == 0 ? preset : pattern;
        // Pieces of a size the input picks, so that every boundary gets met.
        const std::size_t piece = 1 + text.size() % 13;
        auto at = std::make_shared<std::size_t>(0);
        source.read = [text, piece, at](std::uint8_t* into, std::size_t most, std::string&) -> long {
            const std::size_t n = std::min({most, piece, text.size() - *at});
            std::copy(text.begin() + static_cast<std::ptrdiff_t>(*at),
                      text.begin() + static_cast<std::ptrdiff_t>(*at + n), into);
            *at += n;
            return static_cast<long>(n);
        };
        return tokka::ReadEnd::Done;
    };
    std::istringstream in(answers);
    std::ostringstream out;
    std::ostringstream err;
    tokka::RunOptions options;
    options.summary = true;
    options.unusedAnswers = true;
    const int status = tokka::runTokka(
        in, out, err, access, [] { return std::int64_t{1767225600}; }, options);

    require(status == 0 || status == 1, "exit status 0 or 1");
    const std::string said = err.str();
    require(status == 0 || (said.rfind("\ntokka: ", 0) == 0 && said.find('\n', 1) == said.size() - 1),
            "an error has its one detail line");
    // What a run says is lines of its own, after the one that ends the prompt's.
    for (std::size_t at = 1; at < said.size(); at = said.find('\n', at) + 1) {
        require(said.compare(at, 7, "tokka: ") == 0 && said.find('\n', at) != std::string::npos,
                "every line on standard error is the tool's");
    }
    require(status == 1 || said.empty() || said[0] == '\n', "a success starts on a fresh line");
    for (const auto& [name, content] : files.files) {
        const tokka::test::Bytes bytes(content.begin(), content.end());
        std::string error;
        const bool valid = tokka::test::checkTrackInvariants(bytes, error);
        require(valid, name + ": " + error);
    }
    return 0;
}
