// tokka --learn-preset PERFORMANCE.mid: the preset line whose takes come
// closest to a played drum part, with the figures it matched.
#pragma once

#include <ostream>
#include <string>

#include "disk/files.h"
#include "model/midi_record.h"
#include "model/performance.h"
#include "model/settings.h"

namespace tokka {

// Reads name as a played part on the grid, prints the ten values on out in
// the preset file's format, and on err, as comments, the part's figures and
// those of the values' takes. Returns the exit status: 0, or 1 with a line
// on err when the file holds no part to learn from.
int printLearnedPreset(const std::string& name, Grid grid, int drumChannel, bool quiet, const FileAccess& files,
                       std::ostream& out, std::ostream& err);

} // namespace tokka
