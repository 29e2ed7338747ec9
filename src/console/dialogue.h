// The console dialogue: asks every question, checks each answer as soon as it
// is read, reads the pattern once, and loads a preset when one is chosen.
#pragma once

#include <istream>
#include <ostream>

#include "console/files.h"
#include "console/messages.h"
#include "console/settings.h"
#include "input/pattern.h"

namespace tokka {

// The longest name the system takes for a path (4096 bytes with its NUL);
// a longer answer is refused without reading the rest of it.
constexpr std::size_t kMaxAnswer = 4095;

enum class AnswerRead { Ok, Ended, TooLong };

// Reads the next answer: white space skipped, then everything up to the
// next white space, at most kMaxAnswer characters of it. Flushes the
// stream tied to in first, so the question is on the screen.
AnswerRead readAnswer(std::istream& in, std::string& answer);

// The pattern as the dialogue read it: the steps, or why it was rejected.
// A rejection is reported only once every answer has been accepted.
struct PatternRead {
    PatternTable& table;
    bool accepted = false;
    std::string detail; // "name:line: what" when not accepted
};

// Fills settings and params from the answers on in, prompting on out, and
// reads the pattern file into pattern right after its name is checked.
// Returns false with failure set at the first answer that is rejected.
bool runDialogue(std::istream& in, std::ostream& out, const FileAccess& files, RunSettings& settings,
                 GrooveParams& params, PatternRead& pattern, Failure& failure);

} // namespace tokka
