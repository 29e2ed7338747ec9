// The pass driver: one pass per output file, each building its whole file in
// memory before it is written, all passes sharing the run's one seed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <ostream>
#include <string_view>

#include "console/files.h"
#include "console/messages.h"
#include "console/settings.h"
#include "input/pattern.h"
#include "midi/buffer.h"

namespace tokka {

// What one pass produced besides its file.
struct PassReport {
    std::string detail;  // why the pattern was rejected
    int mistakes = 0;    // rest deltas that came out negative (written as 0)
};

// Storage the passes of a run reuse: the table and the file buffer are large.
struct PassWorkspace {
    std::unique_ptr<PatternTable> table{new PatternTable}; // the pass's voices
    ByteBuffer file;          // the file of the pass, rebuilt by every pass
};

// Renders one pass of patternText into ws.file. Returns false when the
// pattern is rejected; ws.file is then incomplete and must not be kept.
bool renderPass(const RunSettings& settings, const GrooveParams& params, int pass,
                std::string_view patternText, std::uint32_t seed, PassWorkspace& ws,
                PassReport& report);

// The first pass index: 0 (kick) in 4-mic mode, else 2 (full) alone.
int firstPass(const RunSettings& settings);

// The output name of a pass.
const std::string& passOutputName(const RunSettings& settings, int pass);

// Runs every pass and writes each finished file. The warning of a negative
// rest delta goes to out; the run goes on after it.
bool runPasses(const RunSettings& settings, const GrooveParams& params, const FileAccess& files,
               std::uint32_t seed, std::ostream& out, Failure& failure);

} // namespace tokka
