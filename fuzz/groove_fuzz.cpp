// Fuzz target: the groove file reader on any text. A refusal names the file
// in one line; an accepted groove is complete, in range, and its text reads
// back to the same text; played on a pattern of every voice at the slowest
// and fastest tempos, it writes a file that reads back with every note.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <memory>

#include "console/take_feel.h"
#include "groove/groove_play.h"
#include "groove/render.h"
#include "input/groove_file.h"
#include "invariant.h"
#include "support.h"

const char* const kInvariantSubject = "groove reader";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tokka::Groove groove;
    std::string detail;
    if (!tokka::readGroove(text, "g.groove", groove, detail)) {
        require(detail.rfind("g.groove: ", 0) == 0, "a refusal names the file");
        require(detail.find('\n') == std::string::npos, "a refusal is one line");
        return 0;
    }
    require(groove.barSteps >= 1 && groove.barSteps <= tokka::kMostGrooveSteps, "a bar in range");
    for (const auto& cells : groove.timing) {
        require(cells.size() == static_cast<std::size_t>(groove.barSteps), "a timing cell at every place");
    }
    for (const auto& cells : groove.velocity) {
        require(cells.size() == static_cast<std::size_t>(groove.barSteps), "a velocity cell at every place");
    }
    for (const tokka::GrooveMeter& m : groove.meters) {
        require(m.barSteps >= 1 && m.barSteps <= tokka::kMostGrooveSteps && m.barSteps != groove.barSteps,
                "a meter's bar in range, and not the groove's own");
        for (const auto& cells : m.timing) {
            require(cells.size() == static_cast<std::size_t>(m.barSteps), "a meter's timing cell at every place");
        }
        for (const auto& cells : m.velocity) {
            require(cells.size() == static_cast<std::size_t>(m.barSteps), "a meter's velocity cell at every place");
        }
    }
    // Each meter's places play from its own cells: every step finite.
    const tokka::GroovePlay play = tokka::prepareGroove(groove);
    tokka::GrooveRandom rng{1};
    tokka::VelocityMemory memory;
    for (const tokka::GrooveMeter& m : groove.meters) {
        for (int place = 0; place < m.barSteps; ++place) {
            const tokka::GrooveStep step =
                tokka::playGrooveStep(play, {place, 0xFFF, 7, 0, m.barSteps}, 0, rng, memory);
            for (const double ms : step.offsetMs) {
                require(std::isfinite(ms), "a meter's step plays at a finite time");
            }
        }
    }
    const std::string written = tokka::grooveText(groove);
    tokka::Groove back;
    require(tokka::readGroove(written, "g.groove", back, detail), "the written groove reads back");
    require(tokka::grooveText(back) == written, "and writes the same text again");
    // Every voice at every level, each on its own steps, and steps where all sound.
    static const std::unique_ptr<tokka::PatternTable> table = [] {
        auto t = std::make_unique<tokka::PatternTable>();
        t->stepCount = 96;
        for (int i = 0; i < t->stepCount; ++i) {
            for (std::size_t v = 0; v < tokka::kVoiceCount; ++v) {
                const bool sounds = i % 12 == 0 || static_cast<std::size_t>(i) % tokka::kVoiceCount == v;
                t->steps[static_cast<std::size_t>(i)][v] = static_cast<std::uint8_t>(sounds ? 1 + i % 9 : 0);
            }
        }
        return t;
    }();
    std::size_t sounding = 0;
    for (int i = 0; i < table->stepCount; ++i) {
        for (const std::uint8_t level : table->steps[static_cast<std::size_t>(i)]) {
            sounding += level != 0 ? 1 : 0;
        }
    }
    tokka::RunSettings settings;
    settings.grid = groove.grid;
    settings.choices.groove = &groove;
    const auto plan = std::make_unique<tokka::RunPlan>();
    const auto files = std::make_unique<tokka::RunFiles>();
    for (const int tempo : {tokka::kMinTempo, tokka::kMaxTempo}) {
        settings.tempo = tempo;
        settings.feel = tokka::dialogueFeel(settings);
        tokka::renderRun(settings, tokka::GrooveParams{}, *table, static_cast<std::uint32_t>(size), *plan, *files);
        require(files->count == 1 && files->mistakes == 0, "one file, without a mistake");
        const tokka::ByteBuffer& file = files->byPass[0];
        std::string error;
        const auto midi = tokka::test::readMidi(tokka::test::Bytes(dataOf(file), dataOf(file) + file.size), error);
        require(midi.has_value(), "the played file reads back: " + error);
        require(tokka::test::soundingNoteOns(*midi) == sounding, "with every note");
    }
    return 0;
}
