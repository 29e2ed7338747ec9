// The console dialogue.
#include "console/dialogue.h"

#include "input/pattern.h"
#include "input/preset.h"
#include "input/scan.h"
#include "model/passes.h"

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

std::string quote(std::string_view text) { return "'" + abbreviated(text) + "'"; }

// Reads the next answer as a number; what names the question for the detail.
bool readNumber(std::istream& in, std::int32_t& value, const char* message, const std::string& what, Failure& failure)
{
    std::string answer;
    switch (readAnswer(in, answer)) {
    case AnswerRead::Ended:
        return fail(failure, message, "no answer to the " + what + " question: the input ended");
    case AnswerRead::TooLong:
        return fail(failure, message,
                    "answer " + quote(answer) + " to the " + what + " question is longer than " +
                        std::to_string(kMaxAnswer) + " characters");
    case AnswerRead::Ok:
        break;
    }
    const auto number = wholeNumber(answer);
    if (!number) {
        return fail(failure, message,
                    "answer " + quote(answer) + " to the " + what + " question is not a whole number");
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
                    std::string(what) + " name " + quote(name) + " is longer than " + std::to_string(kMaxAnswer) +
                        " characters");
    case AnswerRead::Ok:
        break;
    }
    if (name.find('\0') != std::string::npos) {
        return fail(failure, messages.bad, std::string(what) + " name " + quote(name) + " holds a NUL byte");
    }
    return true;
}

bool readOutputName(std::istream& in, const RunSettings& settings, const FileAccess& files, std::string& name,
                    Failure& failure)
{
    if (!readName(in, name, kOutputNameMessages, "output file", failure)) {
        return false;
    }
    if (files.sameFile(name, settings.inputName)) {
        return fail(failure, kMsgCantWrite,
                    "output file " + quote(name) + " is the pattern file " + quote(settings.inputName) +
                        "; it is left untouched");
    }
    return true;
}

// The question that names the output of each pass, in pass order.
const char* outputPrompt(OutputMode mode, std::size_t pass)
{
    static constexpr const char* kFourMicPrompts[kMaxPasses] = {
        "Kick-out file (Midi data)? \n", "Snare-out file (Midi data)? \n", "Overhead-out file (Midi data)? \n"};
    return mode == OutputMode::FourMic ? kFourMicPrompts[pass] : "Output file (Midi data)? \n";
}

// The mode, then the output names, asked before the passes that write them exist.
bool askOutputs(std::istream& in, std::ostream& out, const FileAccess& files, RunSettings& settings, Failure& failure)
{
    out << "4-Mic. Sim. 1 or ather num. ? 1=yes \n";
    std::int32_t fourMic = 0;
    if (!readNumber(in, fourMic, kMsgWrongValue, "4-mic", failure)) {
        return false;
    }
    settings.mode = outputModeOf(fourMic);
    std::size_t index = 0;
    for (const Pass& pass : passesOf(settings.mode)) {
        out << outputPrompt(settings.mode, index++);
        if (!readOutputName(in, settings, files, settings.*pass.output, failure)) {
            return false;
        }
    }
    return true;
}

// The first line of a preset file, as far as it counts: the rest of the
// file, whatever it is, is not read.
bool readFirstLine(const FileAccess& files, const std::string& name, std::string& line, std::string& why)
{
    line.clear();
    return files.readPieces(
        name,
        [&line](std::string_view piece) {
            const std::size_t lineBreak = piece.find('\n');
            line.append(piece.substr(0, lineBreak == std::string_view::npos ? piece.size() : lineBreak + 1));
            if (line.size() > kPresetLineLimit) {
                line.resize(kPresetLineLimit);
            }
            return lineBreak == std::string_view::npos && line.size() < kPresetLineLimit;
        },
        why);
}

bool loadPreset(std::ostream& out, const FileAccess& files, const RunSettings& settings, GrooveParams& params,
                Failure& failure)
{
    const std::string name = presetFileName(settings.presetChoice);
    // MIDI written over the preset in use would break every later run with it.
    for (const Pass& pass : passesOf(settings.mode)) {
        const std::string& output = settings.*pass.output;
        if (files.sameFile(output, name)) {
            return fail(failure, kMsgCantWrite,
                        "output file " + quote(output) + " is the preset file " + quote(name) +
                            "; it is left untouched");
        }
    }
    std::string line;
    std::string why;
    if (!readFirstLine(files, name, line, why)) {
        return fail(failure, kMsgFileMissing, "cannot open preset file " + quote(name) + ": " + why);
    }
    std::string detail;
    if (!readPreset(line, name, settings.grid, params, detail)) {
        return fail(failure, kMsgPresetError, detail);
    }
    for (const auto field : kGrooveFields) {
        out << params.*field << ' ';
    }
    out << '\n' << kMsgPresetDone;
    return true;
}

bool customise(std::istream& in, std::ostream& out, const RunSettings& settings, GrooveParams& params, Failure& failure)
{
    for (int i = 0; i < fieldsTaken(settings.grid); ++i) {
        out << kCustomisePrompts[i];
        std::int32_t value = 0;
        if (!readNumber(in, value, kMsgWrongParam, kParamNames[i], failure)) {
            return false;
        }
        const ParamRange range = kParamRanges[i];
        if (value < range.low || value > range.high) {
            return fail(failure, kMsgWrongParam,
                        std::string(kParamNames[i]) + " " + std::to_string(value) + " is out of range " +
                            std::to_string(range.low) + ".." + std::to_string(range.high));
        }
        params.*kGrooveFields[i] = value;
    }
    return true;
}

// The preset choice and the ten values it leads to.
bool askHumanising(std::istream& in, std::ostream& out, const FileAccess& files, RunSettings& settings,
                   GrooveParams& params, Failure& failure)
{
    out << "Using Tokka data ? \n"
        << "1=Tokka[1] 2=Tokka[2] 3=Tokka[3] 4=Now customize 0=Non \n";
    if (!readNumber(in, settings.presetChoice, kMsgWrongValue, "preset", failure)) {
        return false;
    }
    if (settings.presetChoice < 0 || settings.presetChoice > 4) {
        return fail(failure, kMsgWrongValue,
                    "preset choice " + std::to_string(settings.presetChoice) + " is not one of 0..4");
    }
    params = GrooveParams{};
    if (settings.presetChoice >= 1 && settings.presetChoice <= 3) {
        return loadPreset(out, files, settings, params, failure);
    }
    if (settings.presetChoice == 4) {
        return customise(in, out, settings, params, failure);
    }
    return true;
}

// Opens the pattern and reads it whole, once: every pass renders from this
// one reading, so a pipe works and all files of a run come from one text.
// False when it cannot be opened; a pattern read but rejected is kept in
// rejection, to be reported once every answer has been accepted.
bool readPatternFile(const FileAccess& files, const std::string& name, PatternTable& table, Failure& rejection,
                     Failure& failure)
{
    PatternReader reader;
    startPattern(reader, table, abbreviated(name));
    std::string why;
    if (!files.readPieces(
            name, [&reader](std::string_view piece) { return feedPattern(reader, piece); }, why)) {
        return fail(failure, kMsgFileMissing, "cannot open pattern file " + quote(name) + ": " + why);
    }
    if (!finishPattern(reader)) {
        fail(rejection, kMsgDataError, reader.detail);
    }
    return true;
}

bool askShuffle(std::istream& in, std::ostream& out, RunSettings& settings, Failure& failure)
{
    out << "Shufle 1 or any other .num ? 1=yes \n";
    std::int32_t shuffle = 0;
    if (!readNumber(in, shuffle, kMsgWrongValue, "shuffle", failure)) {
        return false;
    }
    settings.grid = gridOf(shuffle);
    return true;
}

bool askTempo(std::istream& in, std::ostream& out, RunSettings& settings, Failure& failure)
{
    out << "Tempo?";
    if (!readNumber(in, settings.tempo, kMsgWrongValue, "tempo", failure)) {
        return false;
    }
    if (settings.tempo < kMinTempo) {
        return fail(failure, kMsgMinTempo, "tempo " + std::to_string(settings.tempo) + " is below 40");
    }
    if (settings.tempo > kMaxTempo) {
        return fail(failure, kMsgMaxTempo, "tempo " + std::to_string(settings.tempo) + " is above 255");
    }
    return true;
}

} // namespace

bool runDialogue(std::istream& in, std::ostream& out, const FileAccess& files, RunSettings& settings,
                 GrooveParams& params, PatternTable& table, Failure& failure)
{
    Failure rejection;
    out << "Input file (Text data)? \n";
    if (!readName(in, settings.inputName, kPatternNameMessages, "pattern file", failure) ||
        !readPatternFile(files, settings.inputName, table, rejection, failure) ||
        !askOutputs(in, out, files, settings, failure) || !askShuffle(in, out, settings, failure) ||
        !askHumanising(in, out, files, settings, params, failure) || !askTempo(in, out, settings, failure)) {
        return false;
    }
    if (rejection.message[0] != '\0') {
        failure = rejection;
        return false;
    }
    return true;
}

} // namespace tokka
