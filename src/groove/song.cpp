// A whole song humanised where it stands.
//
// The drum notes are put on the steps of the file's own beat: each step of
// the song, in order, draws its groups' timing as a pattern's step does,
// from its place in its bar and with the jitter of the tempo in force, and
// the notes of a group in a step move together by the time their group
// sounds after the step's start, less the shift that puts the take back on
// the grid. Ticks at 480 a quarter mean in the file's division what they
// mean in a pattern, so a step's offset is the same part of a beat.
#include "groove/song.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "groove/arrange.h"
#include "groove/drift.h"
#include "groove/grid_fit.h"
#include "groove/groove_play.h"
#include "groove/measure.h"
#include "groove/natural.h"
#include "groove/random.h"
#include "groove/render.h"
#include "groove/steps.h"
#include "groove/timing.h"
#include "model/bars.h"
#include "model/drum_keys.h"
#include "model/units.h"

namespace tokka {

namespace {

// Drums off the grid by this much, robustly, are played already.
constexpr double kLeastPlayedMs = 4;
constexpr double kMostPlayedMs = 30;
constexpr std::size_t kPlayedSample = 4096;

// The tempo most of the notes are played at: the one the feel is divided for.
int mainTempo(const MidiRecord& r)
{
    // The notes counted by the tempo point in force at each, then by tempo.
    std::vector<std::int64_t> byPoint(r.tempos.size() + 1, 0); // the first before any point
    // Walked alongside the notes, which rise in time within a track; a track after starts again.
    // It carries from note to note, whatever cppcheck sees.
    // cppcheck-suppress variableScope
    std::size_t after = 0; // the first point after the note
    std::uint64_t last = 0;
    for (const DrumNote& n : r.notes) {
        after = n.tick < last ? 0 : after;
        while (after < r.tempos.size() && r.tempos[after].tick <= n.tick) {
            ++after;
        }
        ++byPoint[after];
        last = n.tick;
    }
    std::map<int, std::int64_t> byTempo;
    for (std::size_t i = 0; i < byPoint.size(); ++i) {
        if (byPoint[i] > 0) {
            byTempo[curveBpmOf(i == 0 ? 500000 : r.tempos[i - 1].micros)] += byPoint[i];
        }
    }
    return std::max_element(byTempo.begin(), byTempo.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

struct Walk {
    const MidiRecord& record;
    const SongFeel& feel;
    SongPlan& plan;
    SongSteps stepsPlay;                         // what each step plays
    std::vector<std::array<std::int32_t, 3>> at; // when each group of a step sounds
    std::vector<std::int16_t> starts;            // the drift's start of each step
    std::vector<std::int16_t> swing;             // --swing's move of each step, by its place in its bar
    std::vector<std::int32_t> steps;             // each note's nearest step of the grid, at most kMostSongSteps
    std::vector<std::uint32_t> byStep;           // the notes in the order of their steps
    std::int32_t grooveShift = 0;                // with a groove: its headroom and the drift's mean
    int mainTempo = 120;                         // the tempo most of the notes are played at
};

// A step's groups, offset by ticks after its start, as the song's walk
// places them: when each sounds after the step's place on the grid.
void placeStep(Walk& w, std::size_t i, const GroupOffsets& offset, bool separate, int stepTicks)
{
    const bool drifting = !w.starts.empty();
    std::array<std::uint8_t, kGroupCount> at{};
    GroupsPlaying playing{};
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        at[g] = static_cast<std::uint8_t>(offset[g]);
        playing[g] = (static_cast<unsigned>(w.stepsPlay.groups[i]) >> g & 1u) != 0;
    }
    const int ticks = drifting ? stepTicks + w.starts[i + 1] - w.starts[i] : stepTicks;
    const StepEvents e = separate ? (drifting ? arrangeGroups<true, true>(at, playing, ticks)
                                              : arrangeGroups<true, false>(at, playing, ticks))
                                  : (drifting ? arrangeGroups<false, true>(at, playing, ticks)
                                              : arrangeGroups<false, false>(at, playing, ticks));
    const std::array<std::int32_t, kGroupCount> sounding = soundingTimes(e);
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        w.at[i][g] = sounding[g] + (drifting ? w.starts[i] : 0);
    }
}

// The drift's start of every step, of spread sdTicks.
void startDrift(Walk& w, double sdTicks)
{
    const auto steps = static_cast<std::size_t>(w.plan.steps);
    w.starts.assign(steps + 1, 0);
    makeDrift(w.feel.seed, static_cast<int>(std::min<std::size_t>(steps, 0x7FFFFFFF)), sdTicks, w.starts.data());
}

// Each note of a step at its velocity: its own, varied by the preset's
// range after its step's timing, or with the groove's for its voice and
// place (a key no voice stands for by the groove's spread, on a draw of its own).
void noteVelocities(Walk& w, FeelPlayer& player, const TakeStep& step, const StepDraw& draw, GrooveRandom& others)
{
    const int range = w.feel.params.velocityJitter;
    for (std::size_t k = step.notesFrom; k < step.notesTo; ++k) {
        const DrumNote& n = w.record.notes[w.byStep[k]];
        std::uint8_t& planned = w.plan.newVelocities[w.byStep[k]];
        if (player.played == nullptr) {
            const int drawn = range != 0 ? drawWithin(range, nextRandom(player.rng)) : 0;
            const double amount = w.feel.feel.amount.velocity;
            const int vary = amount == 1 ? drawn : static_cast<int>(std::lround(drawn * amount));
            planned = static_cast<std::uint8_t>(std::clamp(n.velocity + vary, 1, 127));
            continue;
        }
        const DrumKey& key = kDrumKeys[n.key];
        const double by = key.hasVoice ? draw.groove.velocityBy[voiceIndex(key.voice)]
                                       : player.groove.pooledVelocitySpread * normalDraw(others);
        planned = static_cast<std::uint8_t>(std::clamp(roundedHalfAway(n.velocity + by), 1L, 127L));
    }
}

// Every step of the song, drawn in order from the seed by the feel, in ms
// through the tempo in force and at its place in its bar.
void walkSteps(Walk& w)
{
    const SongFeel& f = w.feel;
    FeelPlayer player;
    startPlayer(player, f.feel, f.params, f.grid, f.seed, w.plan.steps, w.mainTempo);
    if (player.drifting) {
        startDrift(w, player.driftTicks);
        player.starts = w.starts.data();
    }
    GrooveRandom others; // for the keys no voice stands for: the steps' draws stay as they are
    seedGrooveRandom(others, ~f.seed);
    const int stepTicks = stepTicksOf(f.grid);
    StepSource source = songSteps(w.record, f.grid, w.stepsPlay, playsGhosts(player));
    StepDraw draw;
    if (swings(f.feel.swing)) {
        w.swing.assign(static_cast<std::size_t>(w.plan.steps), 0);
    }
    for (std::int64_t i = 0; i < w.plan.steps; ++i) {
        const TakeStep step = stepAt(source, i);
        if (!w.swing.empty()) {
            w.swing[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(swingTicks(f.feel.swing, step.place));
        }
        drawStep(player, step, draw);
        if (step.groups != 0) {
            placeStep(w, static_cast<std::size_t>(i), draw.offset, f.feel.separate, stepTicks);
        }
        noteVelocities(w, player, step, draw, others);
    }
    w.grooveShift = f.feel.groove != nullptr ? grooveShiftOf(player) : 0;
    w.plan.unseen = player.unseen;
}

// --on-grid's shift, by its rule.
std::int32_t shiftOf(const Walk& w)
{
    SoundingTally tally;
    for (const std::size_t g : kOnGridGroups) {
        for (std::size_t i = 0; i < w.stepsPlay.groups.size(); ++i) {
            if ((static_cast<unsigned>(w.stepsPlay.groups[i]) >> g & 1u) != 0) {
                addSounding(tally, g, w.at[i][g]);
            }
        }
        if (tally.count[g] > 0) {
            break;
        }
    }
    return onGridShiftOf(tally);
}

// The notes of one key never cross, and each ends before its key sounds
// again. Notes the take played apart stay apart, by a tick at the least:
// two on one tick would be a doubled hit with a note of no length between.
//
// Where each key's notes come in time order in the record (a song of one
// drum track), in one pass: each note set after the last of its key, which
// then ends before it. False, nothing changed, where they do not.
bool keepKeysInOrderAtOnce(const MidiRecord& record, SongPlan& plan)
{
    const std::vector<DrumNote>& played = record.notes;
    std::array<std::uint64_t, 128> lastTick{};
    for (const DrumNote& n : played) {
        if (n.tick < lastTick[n.key]) {
            return false;
        }
        lastTick[n.key] = n.tick;
    }
    constexpr std::uint32_t kNone = ~std::uint32_t{0};
    std::array<std::uint32_t, 128> last;
    last.fill(kNone);
    std::array<std::uint64_t, 128> lastNew{}; // the new tick of each key's last note
    for (std::size_t i = 0; i < played.size(); ++i) {
        const std::uint8_t key = played[i].key;
        const std::uint32_t before = last[key];
        std::uint64_t tick = newTickOf(record, plan, i);
        if (before != kNone) {
            const std::uint64_t after = lastNew[key] + (played[i].tick > played[before].tick ? 1 : 0);
            if (tick < after) {
                setNewTick(record, plan, i, after);
                tick = newTickOf(record, plan, i);
            }
            std::uint64_t length = lengthOf(record, before);
            if (played[before].off != kNoOff) {
                length = std::min(length, tick - lastNew[key]);
            }
            setNewLength(plan, before, length);
        }
        last[key] = static_cast<std::uint32_t>(i);
        lastNew[key] = tick;
    }
    for (const std::uint32_t note : last) {
        if (note != kNone) {
            setNewLength(plan, note, lengthOf(record, note));
        }
    }
    return true;
}

void keepKeysInOrder(const MidiRecord& record, SongPlan& plan)
{
    if (keepKeysInOrderAtOnce(record, plan)) {
        std::sort(plan.longLengths.begin(), plan.longLengths.end());
        return;
    }
    const std::vector<DrumNote>& played = record.notes;
    // Counted first, so that each key's list takes its room once.
    std::array<std::uint32_t, 128> count{};
    for (const DrumNote& n : played) {
        ++count[n.key];
    }
    std::array<std::vector<std::uint32_t>, 128> byKey;
    for (std::size_t k = 0; k < byKey.size(); ++k) {
        byKey[k].reserve(count[k]);
    }
    for (std::size_t i = 0; i < played.size(); ++i) {
        byKey[played[i].key].push_back(static_cast<std::uint32_t>(i));
    }
    for (std::vector<std::uint32_t>& key : byKey) {
        // In one track a key's notes come in time order already.
        const auto earlier = [&played](std::uint32_t a, std::uint32_t b) { return played[a].tick < played[b].tick; };
        if (!std::is_sorted(key.begin(), key.end(), earlier)) {
            std::stable_sort(key.begin(), key.end(), earlier);
        }
        for (std::size_t k = 1; k < key.size(); ++k) {
            const std::uint64_t apart = played[key[k]].tick > played[key[k - 1]].tick ? 1 : 0;
            const std::uint64_t after = newTickOf(record, plan, key[k - 1]) + apart;
            if (newTickOf(record, plan, key[k]) < after) {
                setNewTick(record, plan, key[k], after);
            }
        }
        for (std::size_t k = 0; k < key.size(); ++k) {
            std::uint64_t length = lengthOf(record, key[k]);
            if (k + 1 < key.size() && played[key[k]].off != kNoOff) {
                length = std::min(length, newTickOf(record, plan, key[k + 1]) - newTickOf(record, plan, key[k]));
            }
            setNewLength(plan, key[k], length);
        }
    }
    std::sort(plan.longLengths.begin(), plan.longLengths.end());
}

// The tempo in force along ticks that do not fall.
struct TempoCursor {
    const std::vector<TempoPoint>& tempos;
    std::size_t next = 0;
    std::uint32_t micros = 500000;
};

double msPerTickAt(TempoCursor& c, std::uint64_t tick, int division)
{
    while (c.next < c.tempos.size() && c.tempos[c.next].tick <= tick) {
        c.micros = c.tempos[c.next++].micros;
    }
    return msPerTickOf(c.micros, division);
}

// Where a step of the grid a note stands off by a quarter of a step or
// more: halfway is a 32nd on sixteenths, a third a triplet.
void countBetween(SongPlan& plan, std::uint64_t tick, int division, Grid grid)
{
    const double place = static_cast<double>(tick) * stepsPerQuarterOf(grid) / division;
    const double off = std::abs(place - static_cast<double>(roundedHalfAwayWide(place)));
    if (off >= 0.25) {
        ++(off >= 0.42 ? plan.halfwayNotes : plan.thirdNotes);
    }
}

// Every note at its step's group's time. With --quantise a step's group
// moves as one, its first note onto the step, so that a flam, a roll or a
// figure finer than the grid keeps its spacing and no two notes of a key
// land together.
void placeNotes(Walk& w)
{
    const MidiRecord& r = w.record;
    SongPlan& plan = w.plan;
    const SongSteps& play = w.stepsPlay;
    TempoCursor tempo{r.tempos};
    for (std::size_t s = 0; s < play.groups.size(); ++s) {
        const std::size_t from = play.firstNote[s];
        const std::size_t to = play.firstNote[s + 1];
        if (from == to) {
            continue;
        }
        std::array<std::uint64_t, kGroupCount> first;
        first.fill(~std::uint64_t{0});
        for (std::size_t k = from; k < to; ++k) {
            const DrumNote& n = r.notes[w.byStep[k]];
            const std::size_t group = kDrumKeys[n.key].group;
            first[group] = std::min(first[group], n.tick);
        }
        const double msPerTick = msPerTickAt(tempo, std::min({first[0], first[1], first[2]}), r.division);
        // Each group's move in the file's ticks: the same for all its notes.
        std::array<std::int64_t, kGroupCount> by{};
        for (std::size_t g = 0; g < kGroupCount; ++g) {
            if ((static_cast<unsigned>(play.groups[s]) >> g & 1u) != 0) {
                const std::int32_t ticks480 = w.at[s][g] - plan.shiftTicks + (w.swing.empty() ? 0 : w.swing[s]);
                by[g] = roundedHalfAwayWide(static_cast<double>(ticks480) * r.division / kTicksPerQuarterNote);
            }
        }
        const auto step = static_cast<std::int64_t>(s);
        const std::uint64_t onStep = w.feel.quantise ? stepTick(step, r.division, w.feel.grid) : 0;
        for (std::size_t k = from; k < to; ++k) {
            const std::size_t i = w.byStep[k];
            const std::size_t group = kDrumKeys[r.notes[i].key].group;
            auto at = static_cast<std::int64_t>(r.notes[i].tick);
            if (w.feel.quantise) {
                const std::int64_t snap = static_cast<std::int64_t>(onStep) - static_cast<std::int64_t>(first[group]);
                addMove(plan.snapped, static_cast<double>(snap) * msPerTick);
                countBetween(plan, r.notes[i].tick, r.division, w.feel.grid);
                at += snap;
            }
            const auto moved = std::max<std::int64_t>(0, at + by[group]);
            addMove(plan.felt, static_cast<double>(moved - at) * msPerTick);
            setNewTick(r, plan, i, static_cast<std::uint64_t>(moved));
        }
    }
}

// A part already played: its notes keep to the grid, off it by about a
// drummer's spread (at the main tempo); 0 where they sit on it, or keep
// to no grid at all.
double playedSpreadMs(const MidiRecord& r, const QuarterPlaces& places, Grid grid, int tempo)
{
    if (gridPull(places, grid) < kLeastGridPull) {
        return 0;
    }
    const double tickMs = tokka::msPerTickAt(tempo, r.division);
    // Evenly over the song, at most kPlayedSample notes: the figure is a
    // spread's, which a sample gives as well as the whole, at a fraction of
    // the sorting. A part with half its notes on their steps' ticks has no
    // spread to find.
    const std::size_t every = std::max<std::size_t>(1, r.notes.size() / kPlayedSample);
    std::vector<double> offsets;
    offsets.reserve(r.notes.size() / every + 1);
    std::size_t onTheGrid = 0;
    for (std::size_t i = 0; i < r.notes.size(); i += every) {
        const double place = static_cast<double>(r.notes[i].tick) * stepsPerQuarterOf(grid) / r.division;
        const double offset = (place - std::round(place)) * r.division / stepsPerQuarterOf(grid) * tickMs;
        onTheGrid += std::abs(offset) < tickMs / 2 ? 1u : 0u;
        offsets.push_back(offset);
    }
    if (2 * onTheGrid >= offsets.size()) {
        return 0;
    }
    const double spread = robustSpreadOf(offsets, tickMs);
    return spread >= kLeastPlayedMs && spread <= kMostPlayedMs ? spread : 0;
}

// The notes by their steps, each step's in the file's order: counted into
// place; and what each step plays.
void orderBySteps(Walk& w)
{
    const auto steps = static_cast<std::size_t>(w.plan.steps);
    SongSteps& play = w.stepsPlay;
    play.groups.assign(steps, 0);
    play.sounding.assign(steps, 0);
    play.loudestSnare.assign(steps, 0);
    // Counted two on, so that once the notes are put in place each step's
    // entry holds where its notes begin.
    std::vector<std::uint32_t>& first = play.firstNote;
    first.assign(steps + 2, 0);
    for (std::size_t i = 0; i < w.steps.size(); ++i) {
        const auto step = static_cast<std::size_t>(w.steps[i]);
        const DrumNote& n = w.record.notes[i];
        const DrumKey& key = kDrumKeys[n.key];
        play.groups[step] |= static_cast<std::uint8_t>(1u << key.group);
        play.sounding[step] |= static_cast<std::uint16_t>(key.hasVoice ? 1u << voiceIndex(key.voice) : 0u);
        if (key.group == kSnareGroup) {
            play.loudestSnare[step] = std::max(play.loudestSnare[step], n.velocity);
        }
        ++first[step + 2];
    }
    std::partial_sum(first.begin(), first.end(), first.begin());
    w.byStep.resize(w.steps.size());
    for (std::size_t i = 0; i < w.steps.size(); ++i) {
        w.byStep[first[static_cast<std::size_t>(w.steps[i]) + 1]++] = static_cast<std::uint32_t>(i);
    }
    first.pop_back();
}

} // namespace

bool planSong(const MidiRecord& r, const SongFeel& f, SongPlan& plan, std::string& detail)
{
    plan = SongPlan{};
    if (r.notes.empty()) {
        detail = r.fileName + ": no drum notes on channel " + std::to_string(r.drumChannel);
        return false;
    }
    const QuarterPlaces places = quarterPlacesOf(r.notes, r.division);
    plan.otherGridFits = otherGridFitsBetter(misfitOf(places, f.grid), misfitOf(places, otherGridOf(f.grid)), f.grid);
    std::vector<std::int32_t> steps(r.notes.size());
    for (std::size_t i = 0; i < r.notes.size(); ++i) {
        const auto step = static_cast<std::int64_t>(nearestStep(r.notes[i].tick, r.division, f.grid));
        steps[i] = static_cast<std::int32_t>(std::min(step, kMostSongSteps)); // a song of more is refused below
        plan.steps = std::max(plan.steps, step + 1);
        ++plan.byGroup[kDrumKeys[r.notes[i].key].group];
    }
    if (plan.steps > kMostSongSteps) {
        detail = r.fileName + ": " + tooManySteps(plan.steps);
        return false;
    }
    plan.notes.resize(r.notes.size());
    plan.newVelocities.resize(r.notes.size());
    const int tempo = mainTempo(r);
    {
        // The walk's records go before the keys are put in order: a large song's peak.
        Walk w{r,
               f,
               plan,
               {},
               std::vector<std::array<std::int32_t, 3>>(static_cast<std::size_t>(plan.steps)),
               {},
               {},
               std::move(steps),
               {},
               0,
               tempo};
        orderBySteps(w);
        walkSteps(w);
        plan.shiftTicks = f.feel.groove != nullptr ? w.grooveShift : f.feel.onGrid ? shiftOf(w) : 0;
        placeNotes(w);
    }
    keepKeysInOrder(r, plan);
    plan.playedMs = f.quantise ? 0 : playedSpreadMs(r, places, f.grid, tempo);
    plan.tempoChanges = tempoChanges(r);
    plan.meterChanges = meterChanges(r);
    return true;
}

} // namespace tokka
