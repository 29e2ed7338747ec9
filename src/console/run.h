// The whole program as one call over the streams, files and clock it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "core/take_lines.h"
#include "disk/files.h"
#include "groove/plan.h"
#include "groove/render.h"
#include "model/moves.h"
#include "model/settings.h"

namespace tokka {

struct RunOptions {
    bool summary = false;              // after a run, a line on err for every file written
    bool sharedConsole = true;         // out and err reach the same place, where the last prompt's line is still open
    bool unusedAnswers = false;        // after a run, say which answers were left unread (the input is no terminal)
    std::function<void()> stopWaiting; // makes in end where reading on would wait, before those are counted
    RunChoices choices;                // how the take sits on the grid and moves; the MIDI pattern's drum channel
    std::string grooveName;            // the --groove file, as given
    std::vector<std::string> again;    // the command line but its seed, to say how to make the take again
};

// Dialogue, then every pass, then every file written at once. On a rejected
// answer or input prints the fixed message on out and one line of detail on
// err. Returns the exit status: 0 when every file was written, 1 otherwise,
// and then no file was changed. clock gives calendar seconds; it is read
// once, and every pass seeds its generator with that value. out must take
// the whole dialogue: a run whose prompts could not be written changes nothing.
int runTokka(std::istream& in, std::ostream& out, std::ostream& err, const FileAccess& files,
             const std::function<std::int64_t()>& clock, const RunOptions& options = {});

// What a run wrote, a line per file with its seed, then the feel and the
// command that makes the take again.
std::string runSummary(const RunSettings& settings, const RunPlan& plan, std::uint32_t seed, const TakeReport& take);

// How far the notes of a run's files sound from their steps' places on the grid.
MoveSize runMoves(const RunSettings& settings, const RunPlan& plan, const RunFiles& files);

// The feel of a dialogue run by name: its preset choice and the options that shape it.
TakeReport runTake(const RunSettings& settings, const RunOptions& options);

// The run's files with their names, in pass order.
std::vector<OutputFile> outputsOf(const RunSettings& settings, const RunFiles& files);

} // namespace tokka
