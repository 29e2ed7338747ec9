// A groove learned from a played take: where each group sits and how widely
// at each place of the bar, each voice's velocity there, and the memory and
// coupling of the deviations, measured as a listener's figures are.
#pragma once

#include <string>
#include <vector>

#include "model/groove.h"
#include "model/midi_record.h"
#include "model/performance.h"

namespace tokka {

// Fewer notes than this at a place take their group's or voice's own figures.
constexpr int kLeastPlaceNotes = 8;

struct GrooveLearning {
    std::vector<std::string> notes;    // what was measured and assumed, a line each, for the comments
    std::vector<std::string> warnings; // what the listener should know, a line each
    std::string refusal;               // why nothing could be learned
};

// What a take gives a learner to say before it learns: why nothing can be
// learned from it (a quantised part, too few notes or bars, notes that fit
// neither grid), and what the listener should know (the other grid fits
// clearly better). Both learners check a take so.
struct TakeCheck {
    std::string refusal;
    std::vector<std::string> warnings;
};

TakeCheck checkTake(const MidiRecord& record, const Performance& take, Grid grid);

// Learns the groove of the take (the record it was read from gives its
// tempo map and meters). False with learning.refusal where nothing can be
// learned: a quantised part, too few bars or notes, or a part that fits no
// grid.
bool learnGroove(const MidiRecord& record, const Performance& take, Grid grid, Groove& groove,
                 GrooveLearning& learning);

} // namespace tokka
