// The take's feel, decided once from what the command line chose: the one
// place that says what the feel options, a groove, the mode and what is
// played come to. Nothing below the console decides it again.
#pragma once

#include "model/settings.h"

namespace tokka {

// natural: --natural's feel, which --humanise plays unless told --plain and
// the dialogue only when asked. A groove plays unblended and keeps its own
// places; a song's 4-mic set is unblended, and its notes vary about their
// own velocities.
TakeFeel resolveFeel(const RunChoices& choices, bool natural, OutputMode mode, bool song);

// A dialogue run's: --natural only when asked, a pattern, the dialogue's mode.
inline TakeFeel dialogueFeel(const RunSettings& settings)
{
    return resolveFeel(settings.choices, settings.choices.feel.natural, settings.mode, false);
}

} // namespace tokka
