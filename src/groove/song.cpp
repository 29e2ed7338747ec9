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

#include "groove/arrange.h"
#include "groove/drift.h"
#include "groove/natural.h"
#include "groove/random.h"
#include "groove/timing.h"
#include "model/bars.h"
#include "model/drum_keys.h"

namespace tokka {

namespace {

bool onDrums(const MidiEvent& e, int channel) { return e.status < 0xF0 && (e.status & 0x0F) == channel - 1; }
bool isNoteOn(const MidiEvent& e) { return (e.status & 0xF0) == 0x90 && e.data2 > 0; }
bool isNoteOff(const MidiEvent& e) { return (e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && e.data2 == 0); }

// Each note-on of the drum channel, with the note-off that ends it: the
// next of its key in its track, which ends the earliest note still sounding.
void pairNotes(const MidiRecord& r, std::vector<SongNote>& notes)
{
    for (std::size_t t = 0; t < r.tracks.size(); ++t) {
        std::array<std::vector<std::size_t>, 128> open;
        std::array<std::size_t, 128> first{};
        const std::vector<MidiEvent>& events = r.tracks[t].events;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const MidiEvent& e = events[i];
            if (!onDrums(e, r.drumChannel)) {
                continue;
            }
            if (isNoteOn(e)) {
                SongNote n{};
                n.track = static_cast<std::uint32_t>(t);
                n.on = static_cast<std::uint32_t>(i);
                n.tick = e.tick;
                n.key = e.data1;
                n.velocity = e.data2;
                n.group = static_cast<std::uint8_t>(kDrumKeys[e.data1].group);
                open[e.data1].push_back(notes.size());
                notes.push_back(n);
            } else if (isNoteOff(e) && first[e.data1] < open[e.data1].size()) {
                SongNote& n = notes[open[e.data1][first[e.data1]++]];
                n.off = static_cast<std::uint32_t>(i);
                n.length = e.tick - n.tick;
            }
        }
    }
}

// A step's tick as the file counts them.
std::uint64_t stepTick(std::int64_t step, int division, Grid grid)
{
    return static_cast<std::uint64_t>(std::llround(static_cast<double>(step) * division / stepsPerQuarterOf(grid)));
}

// How far the notes sit from the steps of a grid, as a share of a step.
double fitOf(const std::vector<SongNote>& notes, int division, Grid grid)
{
    double sum = 0;
    for (const SongNote& n : notes) {
        const double place = static_cast<double>(n.tick) * stepsPerQuarterOf(grid) / division;
        sum += std::abs(place - std::round(place));
    }
    return notes.empty() ? 0 : sum / static_cast<double>(notes.size());
}

int bpmOf(std::uint32_t micros)
{
    return std::clamp(static_cast<int>((60000000 + micros / 2) / micros), kMinTempo, kMaxTempo);
}

// The tempo most of the notes are played at: the one the feel is divided for.
int mainTempo(const MidiRecord& r, const std::vector<SongNote>& notes)
{
    std::vector<std::uint64_t> ticks(notes.size());
    std::transform(notes.begin(), notes.end(), ticks.begin(), [](const SongNote& n) { return n.tick; });
    std::sort(ticks.begin(), ticks.end());
    std::map<int, std::int64_t> byTempo;
    std::size_t next = 0;
    std::uint32_t micros = 500000;
    for (const std::uint64_t tick : ticks) {
        for (; next < r.tempos.size() && r.tempos[next].tick <= tick; ++next) {
            micros = r.tempos[next].micros;
        }
        ++byTempo[bpmOf(micros)];
    }
    return std::max_element(byTempo.begin(), byTempo.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// When each group sounds after its step's place on the grid, in ticks at 480.
template <bool Separate, bool Drifting>
std::int32_t soundingOf(const StepPlan& step, int ticks, std::size_t group)
{
    return soundingTime(arrangeStep<VoiceSet::Every, Separate, Drifting>(step, ticks), group);
}

struct Walk {
    const MidiRecord& record;
    const SongFeel& feel;
    SongPlan& plan;
    std::vector<std::uint8_t> playing;           // the groups of each step, a bit each
    std::vector<std::array<std::int32_t, 3>> at; // when each group of a step sounds
    std::vector<std::int16_t> starts;            // the drift's start of each step
    std::vector<std::size_t> byStep;             // the notes in the order of their steps
};

// Every step of the song, drawn in order from the seed.
void walkSteps(Walk& w)
{
    const MidiRecord& r = w.record;
    const SongFeel& f = w.feel;
    const Grid grid = f.grid;
    std::map<int, JitterCurve> curves;
    auto curveAt = [&curves](int bpm) -> const JitterCurve& {
        auto it = curves.find(bpm);
        return it != curves.end() ? it->second : curves.emplace(bpm, makeJitterCurve(bpm)).first->second;
    };
    const int tempo = mainTempo(r, w.plan.notes);
    const NaturalFeel natural = f.feel.natural ? naturalFeel(f.params, curveAt(tempo)) : NaturalFeel{};
    GrooveParams timed = f.params;
    timed.velocityJitter = 0; // each note's own velocity is drawn after its step's timing
    timed.kickOffset += natural.headroom;
    timed.snareOffset += natural.headroom;
    timed.cymbalOffset += natural.headroom;
    const double ticksPerMs = kTicksPerQuarterNote * tempo / 60000.0;
    const double sdTicks = f.feel.driftMs >= 0 ? f.feel.driftMs * ticksPerMs : f.feel.natural ? natural.driftTicks : 0;
    const bool drifting = sdTicks > 0;
    const auto steps = static_cast<std::size_t>(w.plan.steps);
    if (drifting) {
        w.starts.assign(steps + 1, 0);
        makeDrift(f.seed, static_cast<int>(std::min<std::size_t>(steps, 0x7FFFFFFF)), sdTicks, w.starts.data());
    }
    const bool separate = f.separate || f.feel.separate || f.feel.natural;
    const int stepTicks = stepTicksOf(grid);
    const double scale = shuffleScaleOf(grid);
    RandomSource rng;
    seedRandom(rng, f.seed);
    // The bar each step is in, for the place in the bar the genre shifts go by.
    BarWalk bars = startBars(r);
    std::int64_t barStart = 0;
    std::int64_t nextBarStart = 0;
    auto barAfter = [&](std::int64_t start) {
        std::int64_t next = start;
        while (next <= start) {
            nextBar(bars);
            next = firstStepFrom(bars.at, r.division, grid);
        }
        return next;
    };
    nextBarStart = barAfter(0);
    std::size_t tempoIndex = 0;
    std::uint32_t micros = 500000;
    std::size_t note = 0;
    for (std::size_t i = 0; i < steps; ++i) {
        const auto step = static_cast<std::int64_t>(i);
        while (step >= nextBarStart) {
            barStart = nextBarStart;
            nextBarStart = barAfter(barStart);
        }
        const std::uint64_t tick = stepTick(step, r.division, grid);
        while (tempoIndex < r.tempos.size() && r.tempos[tempoIndex].tick <= tick) {
            micros = r.tempos[tempoIndex++].micros;
        }
        GroupsPlaying playing{};
        for (std::size_t g = 0; g < kGroupCount; ++g) {
            playing[g] = (static_cast<unsigned>(w.playing[i]) >> g & 1u) != 0;
        }
        const StepTiming t = computeStepTiming(
            static_cast<int>(step - barStart), playing, timed, curveAt(bpmOf(micros)), scale,
            [&rng] { return nextRandom(rng); }, natural.mix);
        if (w.playing[i] != 0) {
            StepPlan sp{};
            for (std::size_t g = 0; g < kGroupCount; ++g) {
                sp.offset[g] = static_cast<std::uint8_t>(t.offset[g]);
                const unsigned bits = kKept<VoiceSet::Every>.bits[g];
                sp.sounding = static_cast<std::uint16_t>(sp.sounding | (playing[g] ? bits & (~bits + 1) : 0u));
            }
            const int ticks = drifting ? stepTicks + w.starts[i + 1] - w.starts[i] : stepTicks;
            for (std::size_t g = 0; g < kGroupCount; ++g) {
                const std::int32_t sounds =
                    separate
                        ? (drifting ? soundingOf<true, true>(sp, ticks, g) : soundingOf<true, false>(sp, ticks, g))
                        : (drifting ? soundingOf<false, true>(sp, ticks, g) : soundingOf<false, false>(sp, ticks, g));
                w.at[i][g] = sounds + (drifting ? w.starts[i] : 0);
            }
        }
        for (; note < w.byStep.size() && w.plan.notes[w.byStep[note]].step == step; ++note) {
            SongNote& n = w.plan.notes[w.byStep[note]];
            const int vary = f.params.velocityJitter != 0 ? drawWithin(f.params.velocityJitter, nextRandom(rng)) : 0;
            n.newVelocity = static_cast<std::uint8_t>(std::clamp(n.velocity + vary, 1, 127));
        }
    }
}

// --on-grid's shift, by its rule: the mean time the cymbal group sounds
// after its steps, rounded to a tick; without cymbals, the kick group's or
// the snare group's.
std::int32_t shiftOf(const Walk& w)
{
    for (const std::size_t g : {kCymbalGroup, kKickGroup, kSnareGroup}) {
        double sum = 0;
        std::int64_t count = 0;
        for (std::size_t i = 0; i < w.playing.size(); ++i) {
            if ((static_cast<unsigned>(w.playing[i]) >> g & 1u) != 0) {
                sum += w.at[i][g];
                ++count;
            }
        }
        if (count > 0) {
            const double mean = sum / static_cast<double>(count);
            return mean > 0 ? static_cast<std::int32_t>(std::lround(mean)) : 0;
        }
    }
    return 0;
}

// The notes of one key never cross, and each ends before its key sounds again.
void keepKeysInOrder(std::vector<SongNote>& notes)
{
    std::array<std::vector<std::size_t>, 128> byKey;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        byKey[notes[i].key].push_back(i);
    }
    for (std::vector<std::size_t>& key : byKey) {
        std::stable_sort(key.begin(), key.end(),
                         [&notes](std::size_t a, std::size_t b) { return notes[a].tick < notes[b].tick; });
        for (std::size_t k = 1; k < key.size(); ++k) {
            notes[key[k]].newTick = std::max(notes[key[k]].newTick, notes[key[k - 1]].newTick);
        }
        for (std::size_t k = 0; k < key.size(); ++k) {
            SongNote& n = notes[key[k]];
            n.newLength = n.length;
            if (k + 1 < key.size() && n.off != kNoOff) {
                n.newLength = std::min(n.newLength, notes[key[k + 1]].newTick - n.newTick);
            }
        }
    }
}

} // namespace

bool planSong(const MidiRecord& r, const SongFeel& f, SongPlan& plan, std::string& detail)
{
    plan = SongPlan{};
    plan.notes.reserve(r.drums.size());
    pairNotes(r, plan.notes);
    if (plan.notes.empty()) {
        detail = r.fileName + ": no drum notes on channel " + std::to_string(r.drumChannel);
        return false;
    }
    const Grid other = f.grid == Grid::Shuffle ? Grid::Straight : Grid::Shuffle;
    const double fit = fitOf(plan.notes, r.division, f.grid);
    plan.otherGridFits = fit > 0.1 && fitOf(plan.notes, r.division, other) < 0.5 * fit;
    for (SongNote& n : plan.notes) {
        n.step = static_cast<std::int64_t>(nearestStep(n.tick, r.division, f.grid));
        plan.steps = std::max(plan.steps, n.step + 1);
        ++plan.byGroup[n.group];
    }
    if (plan.steps > kMostSongSteps) {
        detail = r.fileName + ": more than " + std::to_string(kMostSongSteps) + " steps (" +
                 std::to_string(plan.steps) + " to its last drum note)";
        return false;
    }
    Walk w{r,
           f,
           plan,
           std::vector<std::uint8_t>(static_cast<std::size_t>(plan.steps), 0),
           std::vector<std::array<std::int32_t, 3>>(static_cast<std::size_t>(plan.steps)),
           {},
           {}};
    w.byStep.resize(plan.notes.size());
    for (std::size_t i = 0; i < plan.notes.size(); ++i) {
        w.byStep[i] = i;
        w.playing[static_cast<std::size_t>(plan.notes[i].step)] |= static_cast<std::uint8_t>(1u << plan.notes[i].group);
    }
    std::stable_sort(w.byStep.begin(), w.byStep.end(),
                     [&plan](std::size_t a, std::size_t b) { return plan.notes[a].step < plan.notes[b].step; });
    walkSteps(w);
    plan.shiftTicks = f.feel.onGrid || f.feel.natural ? shiftOf(w) : 0;
    for (SongNote& n : plan.notes) {
        const std::uint64_t from = f.quantise ? stepTick(n.step, r.division, f.grid) : n.tick;
        const std::int32_t ticks480 = w.at[static_cast<std::size_t>(n.step)][n.group] - plan.shiftTicks;
        const auto moved = static_cast<std::int64_t>(from) +
                           std::llround(static_cast<double>(ticks480) * r.division / kTicksPerQuarterNote);
        n.newTick = static_cast<std::uint64_t>(std::max<std::int64_t>(0, moved));
    }
    keepKeysInOrder(plan.notes);
    plan.tempoChanges = tempoChanges(r);
    plan.meterChanges = meterChanges(r);
    return true;
}

} // namespace tokka
