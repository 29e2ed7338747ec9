// The console dialogue: asks every question, checks each answer as soon as it
// is read, and loads a preset when one is chosen.
#pragma once

#include <istream>
#include <ostream>

#include "console/files.h"
#include "console/messages.h"
#include "console/settings.h"

namespace tokka {

// Whole token, optional sign, decimal digits, within 32 bits.
bool parseWholeNumber(const std::string& token, std::int32_t& value);

// Fills settings and params from the answers on in, prompting on out.
// Returns false with failure set at the first answer that is rejected.
bool runDialogue(std::istream& in, std::ostream& out, const FileAccess& files, RunSettings& settings,
                 GrooveParams& params, Failure& failure);

} // namespace tokka
