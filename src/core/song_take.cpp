#include "core/song_take.h"

#include <algorithm>
#include <cstring>

#include "groove/grid_fit.h"
#include "groove/groove_play.h"
#include "input/midi_pattern.h"
#include "input/midi_read.h"
#include "model/drum_keys.h"
#include "model/passes.h"
#include "model/text.h"

namespace tokka {

namespace {

std::string groupsText(const std::array<std::int64_t, kGroupCount>& byGroup)
{
    return "kick group " + std::to_string(byGroup[kKickGroup]) + ", snare group " +
           std::to_string(byGroup[kSnareGroup]) + ", cymbal group " + std::to_string(byGroup[kCymbalGroup]);
}

// What was humanised, a line a file.
std::string wroteLines(const MidiRecord& record, const SongRequest& request, const SongPlan& plan)
{
    const std::string seed = std::to_string(request.feel.seed);
    const auto drumTracks =
        std::count_if(record.tracks.begin(), record.tracks.end(), [](const MidiTrack& t) { return t.notes > 0; });
    std::string followed;
    if (plan.tempoChanges > 0 || plan.meterChanges > 0) {
        followed = ", " + counted(plan.tempoChanges, "tempo change") + " and " +
                   counted(plan.meterChanges, "meter change") + " followed";
    }
    if (request.mode == OutputMode::OneFile) {
        return "tokka: wrote " + abbreviated(request.outputNames[0]) + ": " +
               counted(static_cast<std::int64_t>(plan.notes.size()), "drum note") + " humanised (" +
               groupsText(plan.byGroup) + ") in " + counted(drumTracks, "track") + ", " +
               counted(static_cast<std::int64_t>(record.tracks.size()) - drumTracks, "other track") + " unchanged" +
               followed + " (seed " + seed + ")\n";
    }
    const char* const names[] = {"kick", "snare", "rest"};
    std::string text;
    std::size_t p = 0;
    for (const Pass& pass : passesOf(OutputMode::FourMic)) {
        const auto notes = std::count_if(record.notes.begin(), record.notes.end(),
                                         [&](const DrumNote& n) { return keepsKey(pass.voices, n.key); });
        text += "tokka: wrote " + abbreviated(request.outputNames[p]);
        text += ": the " + std::string(names[p]) + " part, " + counted(notes, "drum note");
        text += " humanised" + followed;
        text += " (seed " + seed + ")\n";
        ++p;
    }
    return text;
}

// How far --quantise moved the notes, and the figures it squeezed onto a
// grid too coarse for them.
std::string quantiseLines(const MidiRecord& record, Grid grid, const SongPlan& plan)
{
    const auto notes = static_cast<std::int64_t>(plan.notes.size());
    std::string text = "tokka: " + record.fileName + ": --quantise snapped " + counted(notes, "note") +
                       " onto the steps, by " + decimals(meanAbsMs(plan.snapped), 1) + " ms on average and " +
                       decimals(plan.snapped.mostMs, 1) + " ms at most\n";
    const std::int64_t between = plan.halfwayNotes + plan.thirdNotes;
    // A played take strays that far now and then; a figure does so throughout.
    if (between == 0 || between * 100 < notes) {
        return text;
    }
    text += "tokka: " + record.fileName + ": " + counted(between, "note") + (between == 1 ? " lies" : " lie") +
            " between the steps, ";
    if (grid == Grid::Straight) {
        return text + "finer than sixteenths (" + std::to_string(plan.halfwayNotes) + " as 32nds, " +
               std::to_string(plan.thirdNotes) + " as triplets): try --shuffle, or leave out --quantise\n";
    }
    return text + "finer than the shuffle grid: leave out --shuffle, or --quantise\n";
}

// What the run says of the song beside its files, before the feel's lines.
std::string summaryOf(const MidiRecord& record, const SongRequest& request, const SongPlan& plan)
{
    std::string text;
    if (plan.playedMs > 0) {
        text += "tokka: " + record.fileName + ": its drums are played already, " + decimals(plan.playedMs, 1) +
                " ms off the grid as a drummer's are: --quantise puts them on it before the feel, or --amount "
                "50 adds half as much\n";
    }
    if (plan.otherGridFits) {
        text += "tokka: " + record.fileName + ": " + otherGridAdvice(request.feel.grid) + '\n';
    }
    if (request.feel.quantise) {
        text += quantiseLines(record, request.feel.grid, plan);
    }
    return text + wroteLines(record, request, plan);
}

} // namespace

bool readSongBytes(std::string_view bytes, const std::string& fileName, int drumChannel, MidiRecord& record,
                   std::string& refusal)
{
    if (bytes.empty()) {
        refusal = fileName + ": it is empty: nothing to humanise";
        return false;
    }
    if (bytes.substr(0, kMidiFileMagic.size()) != kMidiFileMagic) {
        refusal = fileName + ": not a MIDI file";
        return false;
    }
    std::size_t at = 0;
    ByteSource source{[&](std::uint8_t* into, std::size_t most, std::string&) -> long {
        const std::size_t n = std::min(most, bytes.size() - at);
        std::memcpy(into, bytes.data() + at, n);
        at += n;
        return static_cast<long>(n);
    }};
    record.fileName = fileName;
    record.drumChannel = drumChannel;
    return readMidiRecord(source, {}, MidiKeep::Song, record, refusal);
}

bool humaniseSongTake(const MidiRecord& record, const SongRequest& request, SongTake& take, std::string& refusal)
{
    if (record.drums.empty()) {
        refusal = noDrumNotes(record);
        return false;
    }
    if (!planSong(record, request.feel, take.plan, refusal)) {
        return false;
    }
    take.files.clear();
    bool written = true;
    if (request.mode == OutputMode::OneFile) {
        take.files.resize(1);
        written = writeSong(record, take.plan, take.files[0]);
    } else {
        const PassList passes = passesOf(OutputMode::FourMic);
        std::vector<VoiceSet> parts(passes.count);
        std::transform(passes.begin(), passes.end(), parts.begin(), [](const Pass& pass) { return pass.voices; });
        written = writeSongParts(record, take.plan, parts, take.files);
    }
    if (!written) {
        refusal = record.fileName + ": two events of a track would lie more than " + std::to_string(kMostSongDelta) +
                  " ticks apart, more than a MIDI file can hold";
        return false;
    }
    take.warnings = unseenLines(request.feel.feel.groove, take.plan.unseen);
    take.summary = summaryOf(record, request, take.plan);
    take.moves = take.plan.felt;
    return true;
}

} // namespace tokka
