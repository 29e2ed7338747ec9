// A preset learned from a played drum part.
//
// The notes are put on the grid around where the take sits on the whole (a
// played take may be early or late; its steps are the windows centred on
// its mean place in the step), and measured as bench/feel measures a take.
// A first guess comes from the figures directly: each jitter range from the
// spread it gives, each offset from the mean, the funk shift from the "&"
// shift. Then a descent, one value at a time, renders takes of the part's own
// pattern with each nearby set of values and keeps the closest.
#include "groove/learn.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <memory>
#include <numeric>

#include "groove/measure.h"
#include "groove/natural.h"
#include "groove/plan.h"
#include "groove/render.h"
#include "groove/timing.h"
#include "model/pattern_table.h"
#include "model/units.h"

namespace tokka {

namespace {

constexpr int kLearnSeeds = 8;
constexpr double kPi = 3.14159265358979323846;

double ticksPerStep(const Performance& p, Grid grid)
{
    return p.division / static_cast<double>(stepsPerQuarterOf(grid));
}

// Where the take sits in its steps on the whole: the mean of the notes'
// places in their steps as angles, in ticks from the step's start.
double meanPlace(const Performance& p, double step)
{
    double x = 0;
    double y = 0;
    for (const PlayedNote& n : p.notes) {
        const double angle = 2 * kPi * std::fmod(static_cast<double>(n.tick), step) / step;
        x += std::cos(angle);
        y += std::sin(angle);
    }
    // Signed, within half a step of the step's start, so that a step's
    // notes, early or late, are numbered as the step.
    return std::atan2(y, x) / (2 * kPi) * step;
}

TimingFigures figuresOf(const std::array<std::vector<TimedNote>, kGroupCount>& groups, double tickMs, Grid grid)
{
    TimingFigures f;
    std::vector<TimedNote> leading; // kick and snare, for the "&" shift
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        const double notes = std::accumulate(groups[g].begin(), groups[g].end(), 0.0,
                                             [](double sum, const TimedNote& n) { return sum + n.weight; });
        f.groups[g] = {meanOffset(groups[g]), localRobustSpread(groups[g], tickMs, barStepsOf(grid)),
                       static_cast<int>(notes)};
        if (g != kCymbalGroup) {
            leading.insert(leading.end(), groups[g].begin(), groups[g].end());
        }
    }
    bool onAnd = false;
    bool onBeat = false;
    for (const TimedNote& n : leading) {
        onAnd = onAnd || n.step % 4 == 2;
        onBeat = onBeat || n.step % 4 == 0;
    }
    f.hasAnd = onAnd && onBeat;
    f.andShift = f.hasAnd ? andShift(leading) : 0;
    return f;
}

// The velocity variation that spreads a voice's velocities as the played
// ones spread about their mean at each place in the bar, where accents
// belong to the pattern: uniform within +-v has v(v + 1) / 3 as its variance.
int velocityJitterOf(const Performance& p, const std::vector<int>& steps, Grid grid)
{
    std::map<std::pair<int, int>, std::vector<double>> byPlace;
    for (std::size_t i = 0; i < p.notes.size(); ++i) {
        byPlace[{static_cast<int>(voiceIndex(p.notes[i].voice)), steps[i] % barStepsOf(grid)}].push_back(
            p.notes[i].velocity);
    }
    double sum = 0;
    std::size_t count = 0;
    for (const auto& [place, velocities] : byPlace) {
        const double m = meanOf(velocities);
        sum = std::accumulate(velocities.begin(), velocities.end(), sum,
                              [m](double total, double v) { return total + (v - m) * (v - m); });
        count += velocities.size();
    }
    const double variance = count == 0 ? 0 : sum / static_cast<double>(count);
    const double v = (-1 + std::sqrt(1 + 12 * variance)) / 2;
    return inRange(&GrooveParams::velocityJitter, std::lround(v));
}

} // namespace

std::vector<std::int64_t> stepsOfNotes(const Performance& p, Grid grid)
{
    const double step = ticksPerStep(p, grid);
    const double start = meanPlace(p, step) - step / 2;
    std::vector<std::int64_t> steps(p.notes.size());
    std::transform(p.notes.begin(), p.notes.end(), steps.begin(), [&](const PlayedNote& n) {
        return static_cast<std::int64_t>(std::max(0.0, std::floor((static_cast<double>(n.tick) - start) / step)));
    });
    return steps;
}

namespace {

// Each note's step, and the part's pattern in table, where only which
// voices sound is read: the takes' velocities do not move their notes.
bool placeOnGrid(const Performance& p, Grid grid, PatternTable& table, std::vector<int>& steps, std::string& detail)
{
    const std::vector<std::int64_t> noteSteps = stepsOfNotes(p, grid);
    table.stepCount = 0;
    for (std::size_t i = 0; i < p.notes.size(); ++i) {
        const std::int64_t index = noteSteps[i];
        if (index >= kMaxSteps) {
            detail = "more than " + std::to_string(kMaxSteps) + " steps";
            return false;
        }
        for (; table.stepCount <= index; ++table.stepCount) {
            table.steps[static_cast<std::size_t>(table.stepCount)].fill(0);
        }
        table.steps[static_cast<std::size_t>(index)][voiceIndex(p.notes[i].voice)] = 1;
        steps.push_back(static_cast<int>(index));
    }
    return table.stepCount > 0;
}

// How far each note sounds from its step, in ms: through the tempo in force
// at it where the tempo changes, else at the performance's.
std::vector<double> offsetsOf(const Performance& p, Grid grid, const std::vector<int>& steps, const MidiRecord* record)
{
    const double step = ticksPerStep(p, grid);
    const bool changing = record != nullptr && tempoChanges(*record) > 0;
    const double tickMs = msPerTickAt(p.tempo, p.division);
    std::vector<double> offsets(p.notes.size());
    for (std::size_t i = 0; i < p.notes.size(); ++i) {
        const double ms = changing ? msPerTickOf(tempoAt(*record, p.notes[i].tick), p.division) : tickMs;
        offsets[i] = (static_cast<double>(p.notes[i].tick) - steps[i] * step) * ms;
    }
    return offsets;
}

// The performance's figures, each note measured from its step.
TimingFigures playedFigures(const Performance& p, Grid grid, const std::vector<int>& steps,
                            const std::vector<double>& offsets)
{
    const double tickMs = msPerTickAt(p.tempo, p.division);
    std::array<std::vector<TimedNote>, kGroupCount> groups;
    for (std::size_t i = 0; i < p.notes.size(); ++i) {
        groups[groupOf(p.notes[i].voice)].push_back({steps[i], offsets[i]});
    }
    return figuresOf(groups, tickMs, grid);
}

// A group's sounding at a step: its offset in ms from the step.
struct Sounding {
    int step;
    std::size_t group;
    double offset;
};

// The memory figures of one take, its soundings in step order: each group's
// first note of a step stands for the group there.
MemoryFigures memoryOf(const std::vector<Sounding>& take, Grid grid)
{
    const int barSteps = barStepsOf(grid);
    std::map<std::pair<std::size_t, int>, std::pair<double, int>> byPlace;
    for (const Sounding& s : take) {
        auto& [sum, count] = byPlace[{s.group, s.step % barSteps}];
        sum += s.offset;
        ++count;
    }
    auto deviation = [&](const Sounding& s) {
        const auto& [sum, count] = byPlace[{s.group, s.step % barSteps}];
        return s.offset - sum / count;
    };
    std::vector<double> hats;
    std::vector<double> kicks;
    std::vector<double> withKicks;
    int coinciding = 0;
    int apart = 0;
    for (std::size_t i = 0; i < take.size();) {
        std::size_t j = i;
        std::array<const Sounding*, kGroupCount> at{};
        for (; j < take.size() && take[j].step == take[i].step; ++j) {
            at[take[j].group] = at[take[j].group] == nullptr ? &take[j] : at[take[j].group];
        }
        for (std::size_t a = 0; a < kGroupCount; ++a) {
            for (std::size_t b = a + 1; b < kGroupCount; ++b) {
                if (at[a] != nullptr && at[b] != nullptr) {
                    ++coinciding;
                    apart += std::abs(at[a]->offset - at[b]->offset) >= 20 ? 1 : 0;
                }
            }
        }
        if (at[kCymbalGroup] != nullptr) {
            hats.push_back(deviation(*at[kCymbalGroup]));
            if (at[kKickGroup] != nullptr) {
                kicks.push_back(deviation(*at[kKickGroup]));
                withKicks.push_back(hats.back());
            }
        }
        i = j;
    }
    MemoryFigures m;
    m.alpha = hats.size() >= 64 ? dfaExponent(hats) : NAN;
    m.lag1 = hats.size() >= 64 ? lagOneCorrelation(hats) : NAN;
    m.kickHat = kicks.size() >= 32 ? correlationOf(kicks, withKicks) : NAN;
    m.apart = coinciding >= 32 ? static_cast<double>(apart) / coinciding : NAN;
    return m;
}

MemoryFigures playedMemory(const Performance& p, const std::vector<int>& steps, const std::vector<double>& offsets,
                           Grid grid)
{
    std::vector<Sounding> take;
    for (std::size_t i = 0; i < p.notes.size(); ++i) {
        take.push_back({steps[i], groupOf(p.notes[i].voice), offsets[i]});
    }
    std::stable_sort(take.begin(), take.end(), [](const Sounding& a, const Sounding& b) { return a.step < b.step; });
    return memoryOf(take, grid);
}

// What the takes of one learning are made in and measured from, kept from
// one set of values to the next: a descent tries a few hundred, many of
// them twice. A take's offsets are whole ticks, so its notes are counted
// by group, place in the bar and tick.
struct Takes {
    const PatternTable& table;
    int tempo;
    Grid grid;
    std::unique_ptr<RunPlan> plan;
    // Ticks from the grid after the shift onto it: -kMaxOffset..kMaxOffset.
    std::vector<int> counts; // [group][place in the bar][tick + kMaxOffset]
    std::map<std::pair<std::array<int, kGrooveParamCount>, bool>, TimingFigures> measured;
};

constexpr int kTickCells = 2 * kMaxOffset + 1;

// The figures of takes of the pattern with these values, as the 4-mic
// files play them, moved onto the grid where asked.
TimingFigures takeFigures(Takes& takes, const GrooveParams& params, bool onGrid)
{
    std::pair<std::array<int, kGrooveParamCount>, bool> key{{}, onGrid};
    for (int i = 0; i < kGrooveParamCount; ++i) {
        key.first[static_cast<std::size_t>(i)] = params.*kGrooveFields[i];
    }
    const auto known = takes.measured.find(key);
    if (known != takes.measured.end()) {
        return known->second;
    }
    RunSettings settings;
    settings.tempo = takes.tempo;
    settings.grid = takes.grid;
    const double tickMs = msPerTickAt(takes.tempo, kTicksPerQuarterNote);
    const int barSteps = barStepsOf(takes.grid);
    RunPlan& plan = *takes.plan;
    constexpr const KeptVoices& every = kKept<VoiceSet::Every>;
    takes.counts.assign(kGroupCount * static_cast<std::size_t>(barSteps * kTickCells), 0);
    auto cell = [&](std::size_t g, int place, int tick) -> int& {
        return takes.counts[(g * static_cast<std::size_t>(barSteps) + static_cast<std::size_t>(place)) * kTickCells +
                            static_cast<std::size_t>(tick + kMaxOffset)];
    };
    for (int seed = 1; seed <= kLearnSeeds; ++seed) {
        planRun(settings, params, takes.table, static_cast<std::uint32_t>(seed), plan);
        // The shift a 4-mic run with --on-grid makes.
        const int shift = onGrid ? onGridShift(OutputMode::FourMic, plan) : 0;
        for (int i = 0; i < plan.stepCount; ++i) {
            const StepPlan& step = plan.steps[static_cast<std::size_t>(i)];
            for (std::size_t g = 0; g < kGroupCount; ++g) {
                if (groupPlays(every, step.sounding, g)) {
                    ++cell(g, i % barSteps, step.offset[g] - shift);
                }
            }
        }
    }
    std::array<std::vector<TimedNote>, kGroupCount> groups;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        for (int place = 0; place < barSteps; ++place) {
            for (int tick = -kMaxOffset; tick <= kMaxOffset; ++tick) {
                if (const int n = cell(g, place, tick); n > 0) {
                    groups[g].push_back({place, tick * tickMs, static_cast<double>(n)});
                }
            }
        }
    }
    return takes.measured[key] = figuresOf(groups, tickMs, takes.grid);
}

// How far takes are from the part: a millisecond of mean weighs as much as a
// twentieth of a spread.
double distance(const TimingFigures& played, const TimingFigures& takes)
{
    double d = 0;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        if (played.groups[g].notes == 0) {
            continue;
        }
        const double mean = takes.groups[g].mean - played.groups[g].mean;
        const double spread =
            (takes.groups[g].spread - played.groups[g].spread) / (0.05 * played.groups[g].spread + 0.2);
        d += mean * mean + spread * spread;
    }
    if (played.hasAnd) {
        const double shift = takes.andShift - played.andShift;
        d += shift * shift;
    }
    return d;
}

// How far a take's memory figures are from the part's: each difference in
// the listener's tolerance for it, squared.
double memoryDistance(const MemoryFigures& played, const MemoryFigures& takes)
{
    const double pairs[][3] = {{played.alpha, takes.alpha, 0.06},
                               {played.lag1, takes.lag1, 0.08},
                               {played.kickHat, takes.kickHat, 0.1},
                               {played.apart, takes.apart, 0.03}};
    double d = 0;
    for (const auto& [part, take, tolerance] : pairs) {
        const double x = (take - part) / tolerance;
        d += std::isnan(x) ? 0 : x * x;
    }
    return d;
}

// What takes of the part with these values reach when played so, each
// group at the time it sounds in its own file.
FeelChoice playedAs(const PatternTable& table, int tempo, Grid grid, const GrooveParams& params,
                    const FeelOptions& feel, const TimingFigures& played, const MemoryFigures& memory)
{
    FeelChoice choice;
    choice.feel = feel;
    RunSettings settings;
    settings.tempo = tempo;
    settings.grid = grid;
    settings.choices.feel = feel;
    settings.feel = presetFeel(feel);
    const double tickMs = msPerTickAt(tempo, kTicksPerQuarterNote);
    constexpr const KeptVoices& every = kKept<VoiceSet::Every>;
    const auto plan = std::make_unique<RunPlan>();
    std::array<std::vector<TimedNote>, kGroupCount> groups;
    std::array<std::vector<double>, 4> byTake;
    for (int seed = 1; seed <= kLearnSeeds; ++seed) {
        planRun(settings, params, table, static_cast<std::uint32_t>(seed), *plan);
        const int shift = plan->onGrid ? onGridShift(OutputMode::FourMic, *plan) : 0;
        std::vector<Sounding> take;
        for (int i = 0; i < plan->stepCount; ++i) {
            const StepPlan& step = plan->steps[static_cast<std::size_t>(i)];
            const int start = plan->drifting ? plan->start[static_cast<std::size_t>(i)] : 0;
            for (std::size_t g = 0; g < kGroupCount; ++g) {
                if (groupPlays(every, step.sounding, g)) {
                    const double ms = (step.offset[g] + start - shift) * tickMs;
                    take.push_back({i, g, ms});
                    groups[g].push_back({i, ms});
                }
            }
        }
        const MemoryFigures m = memoryOf(take, grid);
        const double figures[] = {m.alpha, m.lag1, m.kickHat, m.apart};
        for (std::size_t k = 0; k < byTake.size(); ++k) {
            if (!std::isnan(figures[k])) {
                byTake[k].push_back(figures[k]);
            }
        }
    }
    choice.timing = figuresOf(groups, tickMs, grid);
    double* const fields[] = {&choice.memory.alpha, &choice.memory.lag1, &choice.memory.kickHat, &choice.memory.apart};
    for (std::size_t k = 0; k < byTake.size(); ++k) {
        *fields[k] = byTake[k].empty() ? NAN : meanOf(byTake[k]);
    }
    choice.distance = distance(played, choice.timing) + memoryDistance(memory, choice.memory);
    return choice;
}

// The values learned: the velocity variation is measured, and a straight
// grid's rock and metal shifts are not the drummer's but the genre's.
constexpr std::int32_t GrooveParams::*kLearned[] = {
    &GrooveParams::kickOffset,   &GrooveParams::kickJitter,   &GrooveParams::snareOffset, &GrooveParams::snareJitter,
    &GrooveParams::cymbalOffset, &GrooveParams::cymbalJitter, &GrooveParams::funkShift,
};

// The first guess: each range from the spread it gives, each offset from
// the mean, the funk shift from the "&" shift.
void guess(const TimingFigures& target, int tempo, GrooveParams& params)
{
    const JitterCurve curve = makeJitterCurve(tempo);
    const double tickMs = msPerTickAt(tempo, kTicksPerQuarterNote);
    constexpr std::int32_t GrooveParams::*offsets[kGroupCount] = {&GrooveParams::kickOffset, &GrooveParams::snareOffset,
                                                                  &GrooveParams::cymbalOffset};
    constexpr std::int32_t GrooveParams::*ranges[kGroupCount] = {&GrooveParams::kickJitter, &GrooveParams::snareJitter,
                                                                 &GrooveParams::cymbalJitter};
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        int best = 0;
        for (int range = 0; range <= kMaxJitterRange; ++range) {
            const double gives = robustJitterSpread(curve, range) * tickMs;
            const double bestGives = robustJitterSpread(curve, best) * tickMs;
            best = std::abs(gives - target.groups[g].spread) < std::abs(bestGives - target.groups[g].spread) ? range
                                                                                                             : best;
        }
        params.*ranges[g] = best;
        params.*offsets[g] = inRange(offsets[g], std::lround(target.groups[g].mean / tickMs));
    }
    params.funkShift = target.hasAnd ? inRange(&GrooveParams::funkShift, std::lround(target.andShift / tickMs)) : 0;
}

// The descent: each value in turn moved by 4, 2 and 1 either way while that
// brings the takes closer.
double descend(Takes& takes, const TimingFigures& target, bool onGrid, GrooveParams& params)
{
    double best = distance(target, takeFigures(takes, params, onGrid));
    for (int sweep = 0; sweep < 6; ++sweep) {
        bool moved = false;
        for (const auto field : kLearned) {
            if (field == &GrooveParams::funkShift && !target.hasAnd) {
                continue;
            }
            for (const int by : {4, -4, 2, -2, 1, -1}) {
                GrooveParams tried = params;
                tried.*field = inRange(field, tried.*field + by);
                const double d = distance(target, takeFigures(takes, tried, onGrid));
                if (d < best) {
                    best = d;
                    params = tried;
                    moved = true;
                }
            }
        }
        if (!moved) {
            break;
        }
    }
    return best;
}

// How far --on-grid moves the figures: the mean of the group it puts on the grid.
double onGridMean(const TimingFigures& figures)
{
    const auto* g = std::find_if(std::begin(kOnGridGroups), std::end(kOnGridGroups),
                                 [&figures](std::size_t group) { return figures.groups[group].notes > 0; });
    return g != std::end(kOnGridGroups) ? figures.groups[*g].mean : 0;
}

// The figures as --on-grid plays them: relative to the group it puts on the grid.
TimingFigures onTheGrid(TimingFigures target)
{
    const double moved = onGridMean(target);
    for (GroupFigures& g : target.groups) {
        g.mean -= moved;
    }
    return target;
}

// The same figures lifted so that every group clears the start of its step.
TimingFigures withHeadroom(TimingFigures target)
{
    double lift = 0;
    for (const GroupFigures& g : target.groups) {
        lift = g.notes > 0 ? std::max(lift, kReach * g.spread - g.mean) : lift;
    }
    for (GroupFigures& g : target.groups) {
        g.mean += lift;
    }
    return target;
}

} // namespace

bool learnPreset(const Performance& performance, Grid grid, LearnedPreset& learned, const MidiRecord* record)
{
    const auto table = std::make_unique<PatternTable>();
    std::vector<int> steps;
    if (performance.notes.empty() || !placeOnGrid(performance, grid, *table, steps, learned.detail)) {
        learned.detail = learned.detail.empty() ? "no drum notes to learn from" : learned.detail;
        return false;
    }
    const std::vector<double> offsets = offsetsOf(performance, grid, steps, record);
    learned.played = playedFigures(performance, grid, steps, offsets);
    learned.playedMemory = playedMemory(performance, steps, offsets, grid);
    learned.params.velocityJitter = velocityJitterOf(performance, steps, grid);
    learned.steps = table->stepCount;
    if (grid == Grid::Shuffle) {
        // A shuffle grid has no straight "&" for the funk shift to move.
        learned.played.hasAnd = false;
        learned.played.andShift = 0;
    }
    const int tempo = std::clamp(performance.tempo, kMinTempo, kMaxTempo);
    // Offsets only delay a note: a part whose groups sit too early for
    // their spread is learned for takes moved onto the grid.
    Takes takes{*table, tempo, grid, std::make_unique<RunPlan>(), {}, {}};
    GrooveParams plain = learned.params;
    guess(learned.played, tempo, plain);
    const double plainDistance = descend(takes, learned.played, false, plain);
    GrooveParams moved = learned.params;
    const TimingFigures relative = onTheGrid(learned.played);
    guess(withHeadroom(relative), tempo, moved);
    const double movedDistance = descend(takes, relative, true, moved);
    const double moves = onGridMean(learned.played);
    learned.onGrid = movedDistance + moves * moves < plainDistance;
    learned.params = learned.onGrid ? moved : plain;
    learned.takes = takeFigures(takes, learned.params, learned.onGrid);
    // The values are for unblended takes; --natural plays them with memory and coupling.
    FeelOptions unblended;
    unblended.separate = true;
    unblended.onGrid = learned.onGrid;
    FeelOptions natural;
    natural.natural = true;
    learned.unblended = playedAs(*table, tempo, grid, learned.params, unblended, learned.played, learned.playedMemory);
    learned.natural = playedAs(*table, tempo, grid, learned.params, natural, learned.played, learned.playedMemory);
    return true;
}

} // namespace tokka
