// The second stage of reading a drum MIDI file: its drum notes on a grid.
#include "input/midi_pattern.h"

#include <algorithm>
#include <memory>

#include "input/scan.h"
#include "model/bars.h"
#include "model/drum_keys.h"
#include "model/text.h"
#include "model/units.h"

namespace tokka {

namespace {

// The nearest of the render's centre values, level n x 14 - 6: halves up.

Meter firstMeter(const MidiRecord& record)
{
    return record.meters.empty() ? Meter{} : Meter{record.meters.front().beats, record.meters.front().unitPower};
}

// The counts are indexed from 0 and channels are named from 1, hence c + 1. noDrumNotes looks for
// the comma put between entries here to choose singular or plural.
std::string channelList(const MidiRecord& r)
{
    std::string list;
    for (std::size_t c = 0; c < r.channelNotes.size(); ++c) {
        if (r.channelNotes[c] > 0) {
            list += (list.empty() ? "" : ", ") + std::to_string(c + 1);
        }
    }
    return list;
}

// The notes no voice stands for, by key: "5 of key 54 (tambourine), ...".
std::string keysLeftOut(const MidiRecord& r, std::int64_t& count)
{
    // Keys index this array unchecked: the reader refuses data bytes of 0x80 and above, so a key
    // is at most 127.
    std::array<std::int64_t, 128> byKey{};
    for (const DrumHit& h : r.drums) {
        byKey[h.key] += kDrumKeys[h.key].hasVoice ? 0 : 1;
    }
    std::string list;
    // Reset here, so the caller's starting value does not matter.
    count = 0;
    for (std::size_t key = 0; key < byKey.size(); ++key) {
        if (byKey[key] > 0) {
            const char* name = kDrumKeys[key].name;
            list += (list.empty() ? "" : ", ") + std::to_string(byKey[key]) + " of key " + std::to_string(key) +
                    (*name != '\0' ? std::string(" (") + name + ")" : std::string());
            count += byKey[key];
        }
    }
    return list;
}

// Callers test this for 0 before they use a grid length: with no voiced note lastStep stays -1,
// and stepsToBarEnd would still return one whole bar.
std::int64_t voicedNotes(const MidiRecord& r)
{
    return std::count_if(r.drums.begin(), r.drums.end(), [](const DrumHit& h) { return kDrumKeys[h.key].hasVoice; });
}

// Adds one to three lines to notes: the summary every time, then tempo or meter changes, then
// notes left out or merged, the last two only when there are some.
void summarise(const MidiRecord& r, const MidiPatternFacts& f, std::vector<std::string>& notes)
{
    std::string line = r.fileName + ": read as a pattern: " + counted(f.steps, "step") + ", " + counted(f.bars, "bar") +
                       " of " + std::to_string(f.beatsPerBar) + "/" + std::to_string(f.beatUnit) + ", " +
                       counted(f.drumNotes, "drum note") + ", " + std::to_string(f.movedNotes) +
                       " moved to the grid by more than a quarter of a step";
    if (f.tempo > 0) {
        line += ", " + std::to_string(f.tempo) + " BPM in the file";
    }
    notes.push_back(line);
    const int tempoChanged = tempoChanges(r);
    const int meterChanged = meterChanges(r);
    if (tempoChanged > 0 || meterChanged > 0) {
        std::string changes;
        if (tempoChanged > 0) {
            changes = "the tempo changes " + counted(tempoChanged, "time") + " and the pattern plays at one";
        }
        if (meterChanged > 0) {
            changes += (changes.empty() ? "the meter changes " : "; the meter changes ") +
                       counted(meterChanged, "time") + " and the bars follow it";
        }
        notes.push_back(r.fileName + ": " + changes);
    }
    std::int64_t leftOut = 0;
    const std::string keys = keysLeftOut(r, leftOut);
    if (leftOut > 0 || f.mergedNotes > 0) {
        std::string totals = r.fileName + ": ";
        if (leftOut > 0) {
            totals += counted(leftOut, "note") + " left out, no voice stands for " + (leftOut == 1 ? "it" : "them") +
                      ": " + keys;
        }
        if (f.mergedNotes > 0) {
            totals += std::string(leftOut > 0 ? "; " : "") + counted(f.mergedNotes, "note") +
                      " merged with another of " + (f.mergedNotes == 1 ? "its" : "their") +
                      " voice in the same step, the louder kept";
        }
        notes.push_back(totals);
    }
}

// The whole pattern on the grid: its steps, and what met on them.
struct OnGrid {
    // -1 until a voiced note is met, so that a note on step 0 still counts as later.
    std::int64_t lastStep = -1;
    std::int64_t moved = 0;
    std::int64_t merged = 0;
    bool tooLong = false; // a note past the table's capacity
};

OnGrid putOnGrid(const MidiRecord& r, Grid grid, PatternTable* table)
{
    OnGrid g;
    const auto division = static_cast<std::uint64_t>(r.division);
    const auto spq = static_cast<std::uint64_t>(stepsPerQuarterOf(grid));
    for (const DrumHit& h : r.drums) {
        const DrumKey& key = kDrumKeys[h.key];
        if (!key.hasVoice) {
            continue;
        }
        const std::uint64_t step = nearestStep(h.tick, r.division, grid);
        g.lastStep = std::max(g.lastStep, static_cast<std::int64_t>(step));
        if (step >= static_cast<std::uint64_t>(kMaxSteps)) {
            g.tooLong = true;
            continue;
        }
        // Moved by more than a quarter of a step: |tick - step x S| > S / 4, in units of S / division.
        const std::uint64_t scaled = h.tick * spq;
        const std::uint64_t atStep = step * division;
        const std::uint64_t moved = scaled > atStep ? scaled - atStep : atStep - scaled;
        g.moved += 4 * moved > division ? 1 : 0;
        if (table != nullptr) {
            std::uint8_t& cell = table->steps[static_cast<std::size_t>(step)][voiceIndex(key.voice)];
            g.merged += cell != 0 ? 1 : 0;
            cell = std::max(cell, static_cast<std::uint8_t>(nearestLevel(h.velocity)));
        }
    }
    return g;
}

// The steps to the end of the bar that holds the last step, and the bars.
std::int64_t stepsToBarEnd(const MidiRecord& r, Grid grid, std::int64_t lastStep, int& bars)
{
    BarWalk w = startBars(r);
    bars = 0;
    for (;;) {
        nextBar(w);
        ++bars;
        // After nextBar, w.at is the tick where the bar just counted ends. The test below is
        // strict because that step belongs to the next bar: with bars of 16 steps, a last note
        // rounded up to step 16 needs a second bar and gives 32.
        const std::int64_t end = firstStepFrom(w.at, r.division, grid);
        if (end > lastStep) {
            return end;
        }
    }
}

} // namespace

int tempoOf(const MidiRecord& r)
{
    if (r.tempos.empty()) {
        return 0;
    }
    const auto first = std::min_element(r.drums.begin(), r.drums.end(),
                                        [](const DrumHit& a, const DrumHit& b) { return a.tick < b.tick; });
    const std::uint32_t micros = tempoAt(r, first == r.drums.end() ? 0 : first->tick);
    return bpmOf(micros);
}

std::string noDrumNotes(const MidiRecord& r)
{
    std::int64_t leftOut = 0;
    const std::string keys = keysLeftOut(r, leftOut);
    // Callers come here only when no note has a voice, so any note left out means that all of the
    // channel's notes were.
    if (leftOut > 0) {
        return r.fileName + ": the notes on channel " + std::to_string(r.drumChannel) +
               " are all of keys no voice stands for: " + keys;
    }
    const std::string channels = channelList(r);
    const bool several = channels.find(',') != std::string::npos;
    return r.fileName + ": no drum notes on channel " + std::to_string(r.drumChannel) +
           (channels.empty() ? "; the file has no notes at all"
                             : std::string("; it has notes on channel") + (several ? "s " : " ") + channels +
                                   " (--drum-channel N reads another)");
}

bool midiPatternPossible(const MidiRecord& r, std::string& detail)
{
    if (voicedNotes(r) == 0) {
        detail = noDrumNotes(r);
        return false;
    }
    // The straight grid has the fewest steps: too long there is too long on both.
    const OnGrid g = putOnGrid(r, Grid::Straight, nullptr);
    int bars = 0;
    const std::int64_t steps = stepsToBarEnd(r, Grid::Straight, g.lastStep, bars);
    if (steps > kMaxSteps) {
        detail = r.fileName + ": more than " + std::to_string(kMaxSteps) + " steps (" + std::to_string(steps) +
                 " to the end of its last bar)";
        return false;
    }
    return true;
}

// Works in a table of its own, so a refusal leaves table, facts and notes as they were and sets
// only detail.
bool midiPatternOn(const MidiRecord& r, Grid grid, PatternTable& table, MidiPatternFacts& facts, std::string& detail,
                   std::vector<std::string>& notes)
{
    const std::int64_t drumNotes = voicedNotes(r);
    if (drumNotes == 0) {
        detail = noDrumNotes(r);
        return false;
    }
    // Zeroed: notes fill only some rows.
    const auto cells = std::make_unique<PatternTable>();
    const OnGrid g = putOnGrid(r, grid, cells.get());
    int bars = 0;
    const std::int64_t steps = stepsToBarEnd(r, grid, g.lastStep, bars);
    // Must come before the copy, which it keeps within the table. As steps is greater than
    // lastStep, passing it also means that putOnGrid skipped no voiced note for being too late.
    if (steps > kMaxSteps) {
        detail = r.fileName + ": more than " + std::to_string(kMaxSteps) + " steps (" + std::to_string(steps) +
                 " to the end of its last bar)";
        return false;
    }
    // Rows from steps onward keep what the caller had in them; stepCount marks where the pattern
    // ends.
    std::copy(cells->steps.begin(), cells->steps.begin() + steps, table.steps.begin());
    table.stepCount = static_cast<std::int32_t>(steps);
    const Meter first = firstMeter(r);
    // Filled by position, so the values must follow the field order of MidiPatternFacts. The
    // reader takes no unitPower above 6, so the beat unit is at most 64.
    facts = {
        static_cast<int>(steps), bars, first.beats, 1 << first.unitPower, drumNotes, g.moved, g.merged, tempoOf(r)};
    summarise(r, facts, notes);
    return true;
}

bool performanceOf(const MidiRecord& r, Performance& performance, std::string& detail)
{
    performance.notes.clear();
    for (const DrumHit& h : r.drums) {
        if (!kDrumKeys[h.key].hasVoice) {
            continue;
        }
        // Tested before adding, so exactly kMostPlayedNotes is accepted and one more refused. The
        // notes gathered so far then stay in performance.
        if (performance.notes.size() == kMostPlayedNotes) {
            detail = r.fileName + ": more than " + std::to_string(kMostPlayedNotes) + " drum notes to learn from";
            return false;
        }
        // Tick and velocity go in as read, with no grid or level applied; the ticks have meaning
        // only with the division set below.
        performance.notes.push_back({h.tick, kDrumKeys[h.key].voice, h.velocity});
    }
    if (performance.notes.empty()) {
        detail = noDrumNotes(r);
        return false;
    }
    performance.division = r.division;
    const int tempo = tempoOf(r);
    // 120 is the tempo a MIDI file has when it sets none.
    performance.tempo = tempo > 0 ? tempo : 120;
    return true;
}

bool readTake(const std::string& name, int drumChannel, const FileAccess& files, MidiRecord& record,
              Performance& performance, std::string& detail)
{
    record.fileName = abbreviated(name);
    record.drumChannel = drumChannel;
    return readMidiFileRecord(name, files, MidiKeep::DrumHits, record, detail) &&
           performanceOf(record, performance, detail);
}

} // namespace tokka
