// The console dialogue.
#include "console/dialogue.h"

#include <limits>

#include "input/preset.h"

namespace tokka {

bool parseWholeNumber(const std::string& token, std::int32_t& value)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    if (i == token.size()) {
        return false;
    }
    std::int64_t magnitude = 0;
    for (; i < token.size(); ++i) {
        if (token[i] < '0' || token[i] > '9') {
            return false;
        }
        magnitude = magnitude * 10 + (token[i] - '0');
        if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) {
            return false;
        }
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    value = static_cast<std::int32_t>(signedValue);
    return true;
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
    "velocity variation", "kick offset",  "kick jitter", "snare offset", "snare jitter",
    "cymbal offset",      "cymbal jitter", "rock shift", "metal shift",  "funk shift",
};

bool fail(Failure& failure, const char* message, std::string detail)
{
    failure.message = message;
    failure.detail = std::move(detail);
    return false;
}

// Reads the next answer as a number; what names the question for the detail.
bool readNumber(std::istream& in, std::int32_t& value, const char* message, const std::string& what,
                Failure& failure)
{
    std::string token;
    if (!(in >> token)) {
        return fail(failure, message, "no answer to the " + what + " question: the input ended");
    }
    if (!parseWholeNumber(token, value)) {
        return fail(failure, message,
                    "answer '" + token + "' to the " + what + " question is not a whole number");
    }
    return true;
}

bool readOutputName(std::istream& in, const RunSettings& settings, const FileAccess& files,
                    std::string& name, Failure& failure)
{
    if (!(in >> name)) {
        return fail(failure, kMsgWrongValue, "no output file name given: the input ended");
    }
    if (files.sameFile(name, settings.inputName)) {
        return fail(failure, kMsgCantWrite,
                    "output file '" + name + "' is the pattern file '" + settings.inputName +
                        "'; it is left untouched");
    }
    return true;
}

bool loadPreset(std::ostream& out, const FileAccess& files, const RunSettings& settings,
                GrooveParams& params, Failure& failure)
{
    const std::string name = presetFileName(settings.presetChoice);
    std::string text;
    std::string why;
    if (!files.readText(name, text, why)) {
        return fail(failure, kMsgFileMissing, "cannot open preset file '" + name + "': " + why);
    }
    std::string detail;
    if (!readPreset(text, name, settings.shuffle, params, detail)) {
        return fail(failure, kMsgPresetError, detail);
    }
    for (const auto field : kGrooveFields) {
        out << params.*field << ' ';
    }
    out << '\n' << kMsgPresetDone;
    return true;
}

bool customise(std::istream& in, std::ostream& out, const RunSettings& settings, GrooveParams& params,
               Failure& failure)
{
    // A shuffle grid has no straight-sixteenth positions for the genre shifts to move.
    const int asked = settings.shuffle == 1 ? 7 : kGrooveParamCount;
    for (int i = 0; i < asked; ++i) {
        out << kCustomisePrompts[i];
        std::int32_t value = 0;
        if (!readNumber(in, value, kMsgWrongParam, kParamNames[i], failure)) {
            return false;
        }
        const ParamRange range = kParamRanges[i];
        if (value < range.low || value > range.high) {
            return fail(failure, kMsgWrongParam,
                        std::string(kParamNames[i]) + " " + std::to_string(value) +
                            " is out of range " + std::to_string(range.low) + ".." +
                            std::to_string(range.high));
        }
        params.*kGrooveFields[i] = value;
    }
    return true;
}

} // namespace

bool runDialogue(std::istream& in, std::ostream& out, const FileAccess& files, RunSettings& settings,
                 GrooveParams& params, Failure& failure)
{
    out << "Input file (Text data)? \n";
    if (!(in >> settings.inputName)) {
        return fail(failure, kMsgFileMissing, "no pattern file name given: the input ended");
    }
    std::string text;
    std::string why;
    if (!files.readText(settings.inputName, text, why)) {
        return fail(failure, kMsgFileMissing,
                    "cannot open pattern file '" + settings.inputName + "': " + why);
    }

    out << "4-Mic. Sim. 1 or ather num. ? 1=yes \n";
    if (!readNumber(in, settings.fourMic, kMsgWrongValue, "4-mic", failure)) {
        return false;
    }
    if (settings.fourMic == 1) {
        out << "Kick-out file (Midi data)? \n";
        if (!readOutputName(in, settings, files, settings.kickOutName, failure)) {
            return false;
        }
        out << "Snare-out file (Midi data)? \n";
        if (!readOutputName(in, settings, files, settings.snareOutName, failure)) {
            return false;
        }
        out << "Overhead-out file (Midi data)? \n";
        if (!readOutputName(in, settings, files, settings.overheadOutName, failure)) {
            return false;
        }
    } else {
        out << "Output file (Midi data)? \n";
        if (!readOutputName(in, settings, files, settings.outputName, failure)) {
            return false;
        }
    }

    out << "Shufle 1 or any other .num ? 1=yes \n";
    if (!readNumber(in, settings.shuffle, kMsgWrongValue, "shuffle", failure)) {
        return false;
    }
    settings.shuffleScale = settings.shuffle == 1 ? kShuffleScale : 1.0;

    out << "Using Tokka data ? \n" << "1=Tokka[1] 2=Tokka[2] 3=Tokka[3] 4=Now customize 0=Non \n";
    if (!readNumber(in, settings.presetChoice, kMsgWrongValue, "preset", failure)) {
        return false;
    }
    if (settings.presetChoice < 0 || settings.presetChoice > 4) {
        return fail(failure, kMsgWrongValue,
                    "preset choice " + std::to_string(settings.presetChoice) + " is not one of 0..4");
    }
    params = GrooveParams{};
    if (settings.presetChoice >= 1 && settings.presetChoice <= 3) {
        if (!loadPreset(out, files, settings, params, failure)) {
            return false;
        }
    } else if (settings.presetChoice == 4) {
        if (!customise(in, out, settings, params, failure)) {
            return false;
        }
    }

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

} // namespace tokka
