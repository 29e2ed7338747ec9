// The console dialogue.
#include "console/dialogue.h"

#include "console/output_clash.h"

#include "input/pattern_source.h"
#include "input/pattern_text.h"
#include "input/preset.h"
#include "input/scan.h"
#include "model/passes.h"
#include "model/text.h"

namespace tokka {

AnswerRead readAnswer(std::istream& in, std::string& answer)
{
    using Traits = std::istream::traits_type;
    answer.clear();
    const std::istream::sentry ready(in, /*noskipws=*/true);
    if (!ready) {
        return AnswerRead::Ended;
    }
    std::streambuf& buf = *in.rdbuf();
    Traits::int_type c = buf.sgetc();
    while (!Traits::eq_int_type(c, Traits::eof()) && isSpace(Traits::to_char_type(c))) {
        c = buf.snextc();
    }
    if (Traits::eq_int_type(c, Traits::eof())) {
        in.setstate(std::ios::eofbit | std::ios::failbit);
        return AnswerRead::Ended;
    }
    while (!Traits::eq_int_type(c, Traits::eof()) && !isSpace(Traits::to_char_type(c))) {
        if (answer.size() == kMaxAnswer) {
            return AnswerRead::TooLong;
        }
        answer += Traits::to_char_type(c);
        c = buf.snextc();
    }
    if (Traits::eq_int_type(c, Traits::eof())) {
        in.setstate(std::ios::eofbit);
    }
    return AnswerRead::Ok;
}

namespace {

constexpr const char* kCustomisePrompts[kGrooveParamCount] = {
    "Velocity randamaize ? \n0<=x<=7 0=non randamaize \n",
    "Time of-set of kick & crush & pedal hi-hat? \n0<=d<=60, 0=non off-set \n",
    "Time randamaize of kick & etc. ?\n0<=60, 0=non \n",
    "Snare & tom-tom & side-stick & cow-bell's off-set ?\n0<=t<=60 \n",
    "Snare & etc. randamaize ? 0<=d<=60 \n",
    "Hi-hat & ride-symbal off-set ? 0<=t<=60 \n",
    "Hi-hat 6 etc. randamaize ? 0<=d<=60 \n",
    "Rock Param -60<=t<=60 ? \n",
    "Metal Param -60<=t<=60 ? \n",
    "Funk Param -60<=t<=60 ? \n",
};

constexpr const char* kParamNames[kGrooveParamCount] = {
    "velocity variation", "kick offset",   "kick jitter", "snare offset", "snare jitter",
    "cymbal offset",      "cymbal jitter", "rock shift",  "metal shift",  "funk shift",
};

std::string readVerb(ReadEnd end) { return end == ReadEnd::CannotOpen ? "cannot open" : "cannot read"; }

// Reads the next answer as a number; what names the question for the detail.
bool readNumber(std::istream& in, std::int32_t& value, const char* message, const std::string& what, Failure& failure)
{
    std::string answer;
    switch (readAnswer(in, answer)) {
    case AnswerRead::Ended:
        return fail(failure, message, "no answer to the " + what + " question: the input ended");
    case AnswerRead::TooLong:
        return fail(failure, message,
                    "answer " + quoted(answer) + " to the " + what + " question is longer than " +
                        std::to_string(kMaxAnswer) + " characters");
    case AnswerRead::Ok:
        break;
    }
    const auto number = wholeNumber(answer);
    if (!number) {
        return fail(failure, message,
                    "answer " + quoted(answer) + " to the " + what + " question is not a whole number");
    }
    value = *number;
    return true;
}

struct NameMessages {
    const char* ended; // no answer came
    const char* bad;   // the answer cannot name a file
};

constexpr NameMessages kPatternNameMessages{kMsgFileMissing, kMsgFileMissing};
constexpr NameMessages kOutputNameMessages{kMsgWrongValue, kMsgCantWrite};

// A file name answer. False when there is none, or when it cannot name a
// file: too long, or holding a NUL byte, which the system would take as the
// end of a shorter name.
bool readName(std::istream& in, std::string& name, NameMessages messages, const char* what, Failure& failure)
{
    switch (readAnswer(in, name)) {
    case AnswerRead::Ended:
        return fail(failure, messages.ended, std::string("no ") + what + " name given: the input ended");
    case AnswerRead::TooLong:
        return fail(failure, messages.bad,
                    std::string(what) + " name " + quoted(name) + " is longer than " + std::to_string(kMaxAnswer) +
                        " characters");
    case AnswerRead::Ok:
        break;
    }
    if (name.find('\0') != std::string::npos) {
        return fail(failure, messages.bad, std::string(what) + " name " + quoted(name) + " holds a NUL byte");
    }
    return true;
}

// What every question of the dialogue works with.
struct Dialogue {
    std::istream& in;
    std::ostream& out;
    const FileAccess& files;
    RunSettings& settings;
    GrooveParams& params;
    DialogueNotes& notes;
    Failure& failure;
};

// An output name, refused where it means the pattern or an output asked
// before it in this run: one file would end holding only the later take.
bool readOutputName(Dialogue& d, std::size_t pass)
{
    const PassList passes = passesOf(d.settings.mode);
    std::string& name = d.settings.*passes.first[pass].output;
    if (!readName(d.in, name, kOutputNameMessages, "output file", d.failure)) {
        return false;
    }
    std::vector<NamedFile> outputs;
    for (std::size_t i = 0; i <= pass; ++i) {
        const std::string& output = d.settings.*passes.first[i].output;
        outputs.push_back({output, output});
    }
    const std::string clash = outputClash(d.files, outputs, pass, {d.settings.inputName, d.settings.inputName},
                                          "output file", "the pattern file");
    return clash.empty() || fail(d.failure, kMsgCantWrite, clash);
}

// The question that names the output of each pass, in pass order.
const char* outputPrompt(OutputMode mode, std::size_t pass)
{
    static constexpr const char* kFourMicPrompts[kMaxPasses] = {
        "Kick-out file (Midi data)? \n", "Snare-out file (Midi data)? \n", "Overhead-out file (Midi data)? \n"};
    return mode == OutputMode::FourMic ? kFourMicPrompts[pass] : "Output file (Midi data)? \n";
}

// The mode, then the output names, asked before the passes that write them exist.
bool askOutputs(Dialogue& d)
{
    d.out << "4-Mic. Sim. 1 or ather num. ? 1=yes \n";
    std::int32_t fourMic = 0;
    if (!readNumber(d.in, fourMic, kMsgWrongValue, "4-mic", d.failure)) {
        return false;
    }
    d.settings.mode = outputModeOf(fourMic);
    for (std::size_t pass = 0; pass < passesOf(d.settings.mode).count; ++pass) {
        d.out << outputPrompt(d.settings.mode, pass);
        if (!readOutputName(d, pass)) {
            return false;
        }
    }
    return true;
}

bool loadPreset(Dialogue& d)
{
    const std::string name = presetFileName(d.settings.presetChoice);
    // MIDI written over the preset in use would break every later run with it.
    for (const Pass& pass : passesOf(d.settings.mode)) {
        const std::string& output = d.settings.*pass.output;
        if (d.files.sameFile(output, name)) {
            return fail(d.failure, kMsgCantWrite,
                        "output file " + quoted(output) + " is the preset file " + quoted(name) +
                            "; it is left untouched");
        }
    }
    std::string line;
    std::string why;
    const ReadEnd end = readPresetLine(d.files, name, line, why);
    if (end != ReadEnd::Done) {
        return fail(d.failure, kMsgFileMissing, readVerb(end) + " preset file " + quoted(name) + ": " + why);
    }
    std::string detail;
    if (!readPreset(line, name, d.settings.grid, d.params, detail, d.notes.lines)) {
        return fail(d.failure, kMsgPresetError, detail);
    }
    for (const auto field : kGrooveFields) {
        d.out << d.params.*field << ' ';
    }
    d.out << '\n' << kMsgPresetDone;
    return true;
}

bool customise(Dialogue& d)
{
    for (int i = 0; i < fieldsTaken(d.settings.grid); ++i) {
        d.out << kCustomisePrompts[i];
        std::int32_t value = 0;
        if (!readNumber(d.in, value, kMsgWrongParam, kParamNames[i], d.failure)) {
            return false;
        }
        const ParamRange range = kParamRanges[i];
        if (value < range.low || value > range.high) {
            return fail(d.failure, kMsgWrongParam,
                        std::string(kParamNames[i]) + " " + std::to_string(value) + " is out of range " +
                            std::to_string(range.low) + ".." + std::to_string(range.high));
        }
        d.params.*kGrooveFields[i] = value;
    }
    return true;
}

// The preset choice and the ten values it leads to.
bool askHumanising(Dialogue& d)
{
    d.out << "Using Tokka data ? \n"
          << "1=Tokka[1] 2=Tokka[2] 3=Tokka[3] 4=Now customize 0=Non \n";
    if (!readNumber(d.in, d.settings.presetChoice, kMsgWrongValue, "preset", d.failure)) {
        return false;
    }
    if (d.settings.presetChoice < 0 || d.settings.presetChoice > 4) {
        return fail(d.failure, kMsgWrongValue,
                    "preset choice " + std::to_string(d.settings.presetChoice) + " is not one of 0..4");
    }
    d.params = GrooveParams{};
    if (d.settings.presetChoice >= 1 && d.settings.presetChoice <= 3) {
        return loadPreset(d);
    }
    if (d.settings.presetChoice == 4) {
        return customise(d);
    }
    return true;
}

// Opens the pattern and reads it whole, once: every pass renders from this
// one reading, so a pipe works and all files of a run come from one text.
// False when it cannot be read, or is a MIDI file no grid makes a pattern
// of: that is refused at its question. A text pattern read but rejected is
// kept in rejection, to be reported once every answer has been accepted.
bool readPatternFile(Dialogue& d, PatternSource& source, PatternTable& table, Failure& rejection)
{
    const std::string& name = d.settings.inputName;
    source.fileName = abbreviated(name);
    source.drumChannel = d.settings.choices.drumChannel;
    const PatternRead read = readPatternFile(d.files, name, source, table);
    if (read.end != ReadEnd::Done) {
        return fail(d.failure, kMsgFileMissing, readVerb(read.end) + " pattern file " + quoted(name) + ": " + read.why);
    }
    if (read.refused && source.midi) {
        return fail(d.failure, kMsgDataError, read.detail);
    }
    if (read.refused) {
        fail(rejection, kMsgDataError, read.detail);
    }
    return true;
}

// The grid, and with it a MIDI pattern's steps: its notes wait for it.
bool askShuffle(Dialogue& d, const PatternSource& source, PatternTable& table, Failure& rejection)
{
    d.out << "Shufle 1 or any other .num ? 1=yes \n";
    std::int32_t shuffle = 0;
    if (!readNumber(d.in, shuffle, kMsgWrongValue, "shuffle", d.failure)) {
        return false;
    }
    d.settings.grid = gridOf(shuffle);
    std::string detail;
    if (rejection.message[0] == '\0' && !patternOnGrid(source, d.settings.grid, table, detail, d.notes.read)) {
        fail(rejection, kMsgDataError, detail);
    }
    return true;
}

bool askTempo(Dialogue& d)
{
    d.out << "Tempo?";
    const std::int32_t& tempo = d.settings.tempo;
    if (!readNumber(d.in, d.settings.tempo, kMsgWrongValue, "tempo", d.failure)) {
        return false;
    }
    if (tempo < kMinTempo) {
        return fail(d.failure, kMsgMinTempo,
                    "tempo " + std::to_string(tempo) + " is below " + std::to_string(kMinTempo));
    }
    if (tempo > kMaxTempo) {
        return fail(d.failure, kMsgMaxTempo,
                    "tempo " + std::to_string(tempo) + " is above " + std::to_string(kMaxTempo));
    }
    return true;
}

} // namespace

bool runDialogue(std::istream& in, std::ostream& out, const FileAccess& files, RunSettings& settings,
                 GrooveParams& params, PatternTable& table, DialogueNotes& notes, Failure& failure)
{
    Dialogue d{in, out, files, settings, params, notes, failure};
    Failure rejection;
    PatternSource source;
    out << "Input file (Text data)? \n";
    if (!readName(in, settings.inputName, kPatternNameMessages, "pattern file", failure) ||
        !readPatternFile(d, source, table, rejection) || !askOutputs(d) || !askShuffle(d, source, table, rejection) ||
        !askHumanising(d) || !askTempo(d)) {
        return false;
    }
    if (rejection.message[0] != '\0') {
        failure = rejection;
        return false;
    }
    return true;
}

} // namespace tokka
