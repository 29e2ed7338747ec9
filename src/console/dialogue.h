// The console dialogue: asks every question, checks each answer as soon as it
// is read, reads the pattern once, and loads a preset when one is chosen.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "console/messages.h"
#include "disk/files.h"
#include "model/pattern_table.h"
#include "model/settings.h"

namespace tokka {

// The longest name the system takes for a path (4096 bytes with its NUL);
// a longer answer is refused without reading the rest of it.
constexpr std::size_t kMaxAnswer = 4095;

enum class AnswerRead { Ok, Ended, TooLong };

// Reads the next answer: white space skipped, then everything up to the
// next white space, at most kMaxAnswer characters of it. Flushes the
// stream tied to in first, if any; the tool's own input flushes the
// prompts itself, before a read that could wait.
AnswerRead readAnswer(std::istream& in, std::string& answer);

// What the dialogue found worth saying that is no failure, a line each, for
// standard error: values read other than as written, and what a MIDI
// pattern was read as, which -q silences with the summary.
struct DialogueNotes {
    std::vector<std::string> lines;
    std::vector<std::string> read;
};

// Fills settings and params from the answers on in, prompting on out, and
// reads the pattern file into table right after its name is given, so that
// every pass renders the one reading. Returns false with failure set at the
// first answer that is rejected; a rejected text pattern is reported once
// every answer has been accepted, a MIDI file no grid makes a pattern of at
// its question.
bool runDialogue(std::istream& in, std::ostream& out, const FileAccess& files, RunSettings& settings,
                 GrooveParams& params, PatternTable& table, DialogueNotes& notes, Failure& failure);

} // namespace tokka
