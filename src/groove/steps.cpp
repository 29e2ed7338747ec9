// The step engine.
#include "groove/steps.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "model/drum_keys.h"
#include "model/units.h"

namespace tokka {

TakeStep patternStep(const StepSource& s, std::int64_t index)
{
    const StepLevels& levels = s.table->steps[static_cast<std::size_t>(index)];
    TakeStep step;
    step.index = index;
    step.place = static_cast<int>(index % s.barSteps);
    step.barSteps = s.barSteps;
    step.bpm = s.tempo;
    step.ticksPerMs = ticksPerMsAt(s.tempo);
    // A voice with a level sounds, at a velocity of 1 at the least.
    step.sounding = soundingBits(levels);
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        step.groups = static_cast<std::uint8_t>(step.groups |
                                                (groupPlays(kKept<VoiceSet::Every>, step.sounding, g) ? 1u << g : 0u));
    }
    if (s.ghosts) {
        bool ghosts = (step.groups >> kSnareGroup & 1u) != 0;
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            ghosts = ghosts && (kGroupOfVoice[v] != kSnareGroup || levels[v] <= kGhostLevelMost);
        }
        step.ghosts = static_cast<std::uint8_t>(ghosts ? 1u << kSnareGroup : 0u);
    }
    return step;
}

namespace {

const JitterCurve& curveAt(FeelPlayer& p, int bpm)
{
    if (p.curve == nullptr || bpm != p.curveBpm) {
        auto it = p.curves.find(bpm);
        p.curve = it != p.curves.end() ? &it->second : &p.curves.emplace(bpm, makeJitterCurve(bpm)).first->second;
        p.curveBpm = bpm;
    }
    return *p.curve;
}

GroupsPlaying playingOf(std::uint8_t groups)
{
    GroupsPlaying playing{};
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        playing[g] = (static_cast<unsigned>(groups) >> g & 1u) != 0;
    }
    return playing;
}

// A groove's step: each group at its place's time in ms at the tempo in
// force, raised by the headroom, each voice's velocity offset.
void grooveStep(FeelPlayer& p, const TakeStep& step, StepDraw& draw)
{
    const double driftTicks = p.starts != nullptr ? p.starts[step.index] : 0;
    playGrooveStep(p.groove, {step.place, step.sounding, step.groups, step.ghosts, step.barSteps},
                   driftTicks / step.ticksPerMs, p.grooveRng, p.memory, draw.groove);
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        draw.offset[g] = grooveOffsetTicks(draw.groove.offsetMs[g], step.ticksPerMs, p.headroom, p.stepTicks - 1);
    }
    if (p.feel->groove != nullptr) {
        noteUnseen(*p.played, step.barSteps, step.place, step.groups, p.unseen);
    }
    if (step.groups != 0) {
        p.drifted += driftTicks;
        ++p.playing;
    }
}

} // namespace

std::int64_t barAfter(SongCursor& c, std::int64_t start)
{
    std::int64_t next = start;
    while (next <= start) {
        nextBar(c.bars);
        next = firstStepFrom(c.bars.at, c.record.division, c.grid);
    }
    return next;
}

int curveBpmOf(std::uint32_t micros) { return std::clamp(bpmOf(micros), kMinTempo, kMaxTempo); }

std::uint64_t stepTick(std::int64_t step, int division, Grid grid)
{
    // Halves up, in integers: the quotient's nearest for every step a song may have.
    const auto spq = static_cast<std::uint64_t>(stepsPerQuarterOf(grid));
    return (2 * static_cast<std::uint64_t>(step) * static_cast<std::uint64_t>(division) + spq) / (2 * spq);
}

StepSource patternSteps(const PatternTable& table, int tempo, int barSteps, bool ghosts)
{
    StepSource source;
    source.table = &table;
    source.tempo = tempo;
    source.barSteps = barSteps;
    source.ghosts = ghosts;
    return source;
}

int ghostVelocityMost(const MidiRecord& record)
{
    // The snare notes counted by velocity: their order, without a sort.
    std::array<std::size_t, 128> byVelocity{};
    std::size_t count = 0;
    for (const DrumNote& n : record.notes) {
        const DrumKey& key = kDrumKeys[n.key];
        if (key.hasVoice && key.voice == Voice::Snare) {
            ++byVelocity[n.velocity & 0x7Fu];
            ++count;
        }
    }
    if (count < 3) {
        return -1;
    }
    // The velocity the (rank + 1)th softest note has.
    const auto ranked = [&byVelocity](std::size_t rank) {
        int velocity = 0;
        for (std::size_t below = byVelocity[0]; below <= rank;
             below += byVelocity[static_cast<std::size_t>(velocity)]) {
            ++velocity;
        }
        return velocity;
    };
    const int third = ranked((count + 2) / 3 - 1);
    const int middle = ranked(count / 2);
    return third < middle ? third : -1;
}

StepSource songSteps(const MidiRecord& record, Grid grid, const SongSteps& steps, bool ghosts)
{
    StepSource source;
    source.ghosts = ghosts;
    source.song.emplace(SongCursor{record, grid, startBars(record), 0, 0, 0, 500000, curveBpmOf(500000),
                                   ticksPerMsOf(500000), steps, ghosts ? ghostVelocityMost(record) : -1});
    source.song->nextBarStart = barAfter(*source.song, 0);
    return source;
}

void startPlayer(FeelPlayer& p, const TakeFeel& feel, const GrooveParams& params, Grid grid, std::uint32_t seed,
                 std::int64_t steps, int mainTempo)
{
    p.feel = &feel;
    p.stepTicks = stepTicksOf(grid);
    p.scale = shuffleScaleOf(grid);
    seedRandom(p.rng, seed);
    seedGrooveRandom(p.grooveRng, seed);
    seedGrooveRandom(p.memory.rng, seed ^ 0x5BD1E995u); // not the song's others', which take ~seed
    if (feel.natural && feel.groove == nullptr) {
        p.natural = naturalGroove(params, grid, mainTempo, feel.driftMs);
        p.played = &p.natural;
    } else {
        p.played = feel.groove;
    }
    if (p.played != nullptr && (feel.amount.timing != 1 || feel.amount.velocity != 1)) {
        p.scaled = scaledGroove(*p.played, feel.amount);
        p.played = &p.scaled;
    }
    if (p.played != nullptr) {
        p.groove = prepareGroove(*p.played);
        const double mainTicksPerMs = ticksPerMsAt(mainTempo);
        p.headroom = grooveHeadroom(p.groove, mainTicksPerMs, p.stepTicks - 1);
        p.drifting = p.played->driftMs > 0;
        p.driftTicks = p.drifting ? grooveDriftTicks(*p.played, mainTicksPerMs, steps) : 0;
        return;
    }
    p.preset = presetTiming(feel, params, mainTempo);
    if (feel.noteVelocities) {
        p.preset.timed.velocityJitter = 0; // each note's own velocity is drawn after its step's timing
    }
    p.driftTicks = p.preset.driftTicks;
    p.drifting = p.driftTicks > 0;
}

void drawStep(FeelPlayer& p, const TakeStep& step, StepDraw& draw)
{
    if (p.played != nullptr) {
        grooveStep(p, step, draw);
        return;
    }
    const StepTiming t = computeStepTiming(step.place, playingOf(step.groups), p.preset.timed, curveAt(p, step.bpm),
                                           p.scale, [&p] { return nextRandom(p.rng); });
    draw.offset = t.offset;
    draw.velocityDraw = t.velocityDraw;
    const FeelAmount& amount = p.feel->amount;
    if (amount.timing != 1) {
        for (auto& offset : draw.offset) {
            offset = static_cast<std::int32_t>(
                std::clamp(std::lround(offset * amount.timing), 0L, static_cast<long>(p.stepTicks - 1)));
        }
    }
    if (amount.velocity != 1) {
        for (auto& d : draw.velocityDraw) {
            d = static_cast<std::int32_t>(std::lround(d * amount.velocity));
        }
    }
}

std::int32_t grooveShiftOf(const FeelPlayer& p) { return grooveShift(p.headroom, p.drifted, p.playing); }

} // namespace tokka
