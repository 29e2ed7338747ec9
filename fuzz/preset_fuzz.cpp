// Fuzz target: the preset reader on any text, with and without shuffle.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "input/preset.h"

// Reads one preset on the grid picked by the first byte's low bit and traps if the outcome breaks
// the reader's rules. A refusal and each note must name the file and a field; accepted values must
// lie in their ranges. Input without even that first byte is ignored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const tokka::Grid grid = (data[0] & 1) != 0 ? tokka::Grid::Shuffle : tokka::Grid::Straight;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    tokka::GrooveParams params;
    std::string detail;
    std::vector<std::string> notes;
    if (!tokka::readPreset(text, "T.DAT", grid, params, detail, notes)) {
        if (detail.rfind("T.DAT: field ", 0) != 0) {
            std::fprintf(stderr, "rejection without its field: %s\n", detail.c_str());
            __builtin_trap();
        }
        return 0;
    }
    for (const std::string& note : notes) {
        if (note.rfind("T.DAT: field ", 0) != 0 || note.find('\n') != std::string::npos) {
            std::fprintf(stderr, "a note not one line naming its field: %s\n", note.c_str());
            __builtin_trap();
        }
    }
    for (int i = 0; i < tokka::kGrooveParamCount; ++i) {
        // kGrooveFields holds pointers to members, so one loop reaches each parameter by the index
        // that also finds its range.
        const std::int32_t value = params.*tokka::kGrooveFields[i];
        // With shuffle, parameters from kFirstShift on must be exactly 0, even where their range
        // allows more.
        const bool shiftInShuffle = grid == tokka::Grid::Shuffle && i >= tokka::kFirstShift;
        if (value < tokka::kParamRanges[i].low || value > tokka::kParamRanges[i].high ||
            (shiftInShuffle && value != 0)) {
            // Fields are reported counting from 1, so index 0 prints as field 1.
            std::fprintf(stderr, "accepted value %d out of range in field %d\n", value, i + 1);
            __builtin_trap();
        }
    }
    return 0;
}
