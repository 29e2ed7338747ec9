// tokka --learn-groove PERFORMANCE.mid: the groove of a played drum part,
// with what was measured.
#pragma once

#include <ostream>
#include <string>

#include "disk/files.h"
#include "model/settings.h"

namespace tokka {

// Reads name as a played part on the grid, prints its groove on out and, as
// comments on err, what was measured and what the listener should know.
// Returns the exit status: 0, or 1 with a line on err when nothing can be
// learned from the part.
int printLearnedGroove(const std::string& name, Grid grid, int drumChannel, bool quiet, const FileAccess& files,
                       std::ostream& out, std::ostream& err);

} // namespace tokka
