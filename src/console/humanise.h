// tokka --humanise IN -o OUT: a drum part humanised from one command line.
// A MIDI file is humanised as it is, every other event kept; a text
// pattern is rendered as the dialogue renders it.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

#include "console/options.h"
#include "disk/files.h"

namespace tokka {

// Reads options.humanise, humanises it and replaces the outputs. Says what
// it wrote on err unless quiet. clock gives the seed where --seed does not.
// Returns the exit status: 0; 1 with a line on err when the input or an
// output is refused; 2 for an option the input cannot take.
int humanise(const Options& options, const FileAccess& files, std::ostream& err,
             const std::function<std::int64_t()>& clock);

} // namespace tokka
