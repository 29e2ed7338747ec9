// The take's feel, decided once.
#include "console/take_feel.h"

namespace tokka {

TakeFeel resolveFeel(const RunChoices& choices, bool natural, OutputMode mode, bool song)
{
    TakeFeel feel;
    if (choices.groove != nullptr) {
        feel.groove = choices.groove;
        feel.separate = true;
        feel.amount = choices.feel.amount;
        feel.swing = choices.feel.swing;
    } else {
        FeelOptions options = choices.feel;
        options.natural = natural;
        feel = presetFeel(options);
        feel.separate = feel.separate || (song && mode == OutputMode::FourMic);
    }
    feel.noteVelocities = song;
    return feel;
}

} // namespace tokka
