// A groove learned from a played take.
//
// Each note is put on its step as the preset learner puts it, and measured
// in ms through the tempo in force at it. A group's deviation at a step is
// its offset less the mean of its place in the bar; the memory and the
// coupling are measured on those deviations, in time order.
#include "groove/learn_groove.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <iterator>
#include <map>
#include <numeric>

#include "groove/drift.h"
#include "groove/grid_fit.h"
#include "groove/groove_play.h"
#include "groove/learn.h"
#include "groove/learn_limbs.h"
#include "groove/learn_meters.h"
#include "groove/measure.h"
#include "groove/natural.h"
#include "groove/timing.h"
#include "model/bars.h"
#include "model/groove.h"
#include "model/presets.h"
#include "model/song_plan.h"
#include "model/text.h"
#include "model/units.h"

namespace tokka {

namespace {

constexpr int kLeastBars = 4;
// Beyond this a place's mean or spread is no drummer's.
constexpr double kMostDrummerMs = 30;
// A voice's own memory and coupling count from this many notes, shrunk
// toward the whole take's by how few it has.
constexpr int kLeastVoiceNotes = 8;
constexpr double kShrinkNotes = 64;
// The drift is measured over this many bars and notes at the least; a
// shorter take has the built-in feel's.
constexpr int kLeastDriftBars = 16;
constexpr std::size_t kLeastDriftNotes = 64;
// The drift never takes all of a deviation: the steps keep some of their own.
constexpr double kMostDriftShare = 0.9;

// Where a place's timing sits: the mean of its notes within 4 robust
// spreads of their median, so that a flam, far off, does not move it.
double centreOf(std::vector<double> values, double spread)
{
    std::sort(values.begin(), values.end());
    const double median = values[values.size() / 2];
    std::vector<double> kept;
    std::copy_if(values.begin(), values.end(), std::back_inserter(kept),
                 [&](double v) { return std::abs(v - median) <= 4 * spread + 1e-9; });
    return meanOf(kept);
}

// How deep a place of the bar lies in its beat: the largest of the steps
// of a quarter's divisions (a beat, an eighth, a third of a beat, a step)
// that it falls on.
int metricalLevel(int place, Grid grid)
{
    const int quarter = stepsPerQuarterOf(grid);
    const std::array<int, 3> divisions{quarter, quarter / 2, quarter / 3};
    const auto* const level = std::find_if(divisions.begin(), divisions.end(),
                                           [&](int d) { return d > 1 && quarter % d == 0 && place % d == 0; });
    return level != divisions.end() ? *level : 1;
}

// The cells of one group or voice: each place's mean and spread. A place
// played too few times takes the mean of the places of its metrical level
// that were played enough (0 where none were), with the spread of the
// whole. A group or voice the take never plays sits on its level and the
// grid, with the spread of the rest.
std::vector<GrooveCell> cellsOf(const std::vector<std::vector<double>>& byPlace, const std::vector<double>& residuals,
                                bool velocity, double unit, double unplayedSpread, Grid grid, std::vector<int>& filled)
{
    std::vector<double> all;
    for (const auto& values : byPlace) {
        all.insert(all.end(), values.begin(), values.end());
    }
    if (all.empty()) {
        return std::vector<GrooveCell>(byPlace.size(), GrooveCell{0, unplayedSpread, 0});
    }
    // Timing is spread as a listener measures it, robustly, so that a flam
    // does not widen it; velocity by its standard deviation, which its
    // figures are met with.
    const double wholeSpread = velocity ? sdOf(residuals) : robustSpreadOf(residuals, unit);
    const double wholeMean = meanOf(all);
    std::map<int, std::vector<double>> levelMeans; // of the places played enough, by level
    for (std::size_t p = 0; p < byPlace.size(); ++p) {
        if (static_cast<int>(byPlace[p].size()) >= kLeastPlaceNotes) {
            levelMeans[metricalLevel(static_cast<int>(p), grid)].push_back(meanOf(byPlace[p]));
        }
    }
    std::vector<GrooveCell> cells(byPlace.size());
    for (std::size_t p = 0; p < byPlace.size(); ++p) {
        const std::vector<double>& values = byPlace[p];
        GrooveCell& c = cells[p];
        c.notes = static_cast<int>(values.size());
        const bool few = c.notes < kLeastPlaceNotes;
        if (few) {
            filled.push_back(static_cast<int>(p));
            const auto level = levelMeans.find(metricalLevel(static_cast<int>(p), grid));
            // A velocity's level comes from the whole where no place of its level shows one.
            c.mean = level != levelMeans.end() ? meanOf(level->second) : velocity ? wholeMean : 0;
            c.spread = wholeSpread;
        } else {
            c.spread = velocity ? sdOf(values) : robustSpreadOf(values, unit);
            c.mean = velocity ? meanOf(values) : centreOf(values, c.spread);
        }
        if (velocity) {
            c.mean -= velocityByte(nearestLevel(c.mean), 0);
        }
    }
    return cells;
}

std::string placesText(const std::vector<int>& places)
{
    std::string text;
    for (const int p : places) {
        text += (text.empty() ? "" : ", ") + std::to_string(p);
    }
    return text;
}

// The bars of the take's steps, as the file's meters make them. False,
// before anything grows with the take's span, where it is longer than a
// song may be.
bool barsOf(const MidiRecord& record, Grid grid, const std::vector<std::int64_t>& steps,
            std::vector<std::int64_t>& bars, std::string& refusal)
{
    const std::int64_t stepCount = steps.empty() ? 0 : *std::max_element(steps.begin(), steps.end()) + 1;
    if (stepCount > kMostSongSteps) {
        refusal = tooManySteps(stepCount);
        return false;
    }
    bars = barStartsOf(record, grid, stepCount);
    return true;
}

// checkTake, with the notes' steps and the bars known.
TakeCheck checkSteps(const MidiRecord& record, const Performance& take, Grid grid,
                     const std::vector<std::int64_t>& steps, const std::vector<std::int64_t>& bars)
{
    TakeCheck check;
    const int barCount = static_cast<int>(bars.empty() ? 0 : bars.size() - 1);
    const QuarterPlaces places = quarterPlacesOf(take.notes, take.division);
    const double misfit = misfitOf(places, grid);
    const double otherMisfit = misfitOf(places, otherGridOf(grid));
    const double stepTicks = take.division / static_cast<double>(stepsPerQuarterOf(grid));
    bool onTheGrid = true;
    for (std::size_t i = 0; i < take.notes.size() && onTheGrid; ++i) {
        const double msPerTick = msPerTickOf(tempoAt(record, take.notes[i].tick), take.division);
        const double off = static_cast<double>(take.notes[i].tick) - static_cast<double>(steps[i]) * stepTicks;
        onTheGrid = std::abs(off) * msPerTick < 1;
    }
    if (static_cast<int>(take.notes.size()) < kLeastNotes || barCount < kLeastBars) {
        check.refusal = "too few to learn from: " + std::to_string(take.notes.size()) + " notes in " +
                        std::to_string(barCount) + " bars (" + std::to_string(kLeastNotes) + " notes and " +
                        std::to_string(kLeastBars) + " bars at least)";
    } else if (onTheGrid) {
        check.refusal = "the part is quantised: every note sits on the grid, so it has no feel to learn";
    } else if (misfit > 0.3 && otherMisfit > 0.3) {
        check.refusal = "its notes fit neither grid: they lie " + decimals(100 * misfit, 1) +
                        "% of a step from the nearest on average";
    } else if (gridPull(places, grid) < kLeastGridPull && gridPull(places, otherGridOf(grid)) < kLeastGridPull) {
        check.refusal = "its notes keep to neither grid any more than notes at random ticks would: they lie " +
                        decimals(100 * misfit, 1) + "% of a step from the nearest on average; is the tempo right?";
    } else if (otherGridFitsBetter(misfit, otherMisfit, grid)) {
        check.warnings.emplace_back(otherGridAdvice(grid));
    }
    return check;
}

} // namespace

TakeCheck checkTake(const MidiRecord& record, const Performance& take, Grid grid)
{
    const std::vector<std::int64_t> steps = stepsOfNotes(take, grid);
    std::vector<std::int64_t> bars;
    TakeCheck tooLong;
    return barsOf(record, grid, steps, bars, tooLong.refusal) ? checkSteps(record, take, grid, steps, bars) : tooLong;
}

namespace {

std::string filledText(const char* what, const std::string& name, const std::vector<int>& filled,
                       const std::string& where)
{
    return what + name + where + " at places " + placesText(filled) + ": fewer than " +
           std::to_string(kLeastPlaceNotes) +
           " notes, the mean of the places of their metrical level (on the grid where none was played)";
}

// Of each section, each group's or voice's values by place, for count of them.
template <std::size_t count>
std::vector<std::array<std::vector<std::vector<double>>, count>> bySection(const Groove& groove)
{
    std::vector<std::array<std::vector<std::vector<double>>, count>> values(1 + groove.meters.size());
    for (std::size_t section = 0; section < values.size(); ++section) {
        for (auto& byPlace : values[section]) {
            byPlace.assign(static_cast<std::size_t>(sectionSteps(groove, section)), {});
        }
    }
    return values;
}

// Stage 2: each group's offsets by place, of its meter's bar, and each
// note's deviation from its place's mean.
void learnTiming(PlacedTake& t, Groove& groove, GrooveLearning& learning)
{
    auto offsets = bySection<kGroupCount>(groove);
    const auto at = [&](std::size_t k) -> std::vector<double>& {
        const PlacedNote& n = t.placed[k];
        return offsets[sectionOf(n)][t.groupOf(k)][static_cast<std::size_t>(n.place)];
    };
    for (std::size_t k = 0; k < t.placed.size(); ++k) {
        at(k).push_back(t.placed[k].offset);
    }
    t.deviation.resize(t.placed.size());
    for (std::size_t k = 0; k < t.placed.size(); ++k) {
        t.deviation[k] = t.placed[k].offset - meanOf(at(k));
        t.groupDeviations[t.groupOf(k)].push_back(t.deviation[k]);
    }
    const double unplayedSpread = robustSpreadOf(t.deviation, t.tickMs);
    for (std::size_t section = 0; section < offsets.size(); ++section) {
        for (std::size_t g = 0; g < kGroupCount; ++g) {
            std::vector<int> filled;
            timingOfMeter(groove, meterOfSection(section))[g] = cellsOf(
                offsets[section][g], t.groupDeviations[g], false, t.tickMs, unplayedSpread, groove.grid, filled);
            if (!t.groupDeviations[g].empty() && !filled.empty()) {
                learning.notes.push_back(filledText("timing of the ", std::string(kGrooveGroupNames[g]) + " group",
                                                    filled, sectionWhere(groove, section)));
            }
        }
    }
}

// After stage 2: places no drummer plays, which a wrong tempo or meter
// gives, and on sixteenths a place between the beats so far from them
// (30% of a step) that the take may swing.
void checkReach(const PlacedTake& t, const Groove& groove, GrooveLearning& learning)
{
    // Read on the grid it was not played to, a take is off by that; the advice says so.
    if (std::find(learning.warnings.begin(), learning.warnings.end(), otherGridAdvice(groove.grid)) !=
        learning.warnings.end()) {
        return;
    }
    const double stepMs = 60000.0 / t.take.tempo / stepsPerQuarterOf(groove.grid);
    bool farOff = false;
    bool swung = false;
    for (std::size_t section = 0; section <= groove.meters.size(); ++section) {
        for (std::size_t g = 0; g < kGroupCount; ++g) {
            const std::vector<GrooveCell>& cells = timingOfMeter(groove, meterOfSection(section))[g];
            // A swing moves the places between the beats against the beats.
            std::vector<double> beats;
            for (std::size_t p = 0; p < cells.size(); p += 4) {
                if (cells[p].notes >= kLeastPlaceNotes) {
                    beats.push_back(cells[p].mean);
                }
            }
            for (std::size_t p = 0; p < cells.size(); ++p) {
                const GrooveCell& c = cells[p];
                if (c.notes < kLeastPlaceNotes) {
                    continue;
                }
                const std::string where = std::string("the ") + kGrooveGroupNames[g] + " group at place " +
                                          std::to_string(p) + sectionWhere(groove, section) + " sits " +
                                          decimals(c.mean, 1) + " ms from the grid";
                if (groove.grid == Grid::Straight && p % 4 != 0 && !beats.empty() &&
                    std::abs(c.mean - meanOf(beats)) > 0.3 * stepMs) {
                    if (!swung) {
                        learning.warnings.push_back(where + ", beyond 30% of a step: if the take swings, --shuffle "
                                                            "reads it on the shuffle grid");
                    }
                    swung = true;
                    continue; // a swing, not a drummer's slip
                }
                if (!farOff && !(swung && p % 4 != 0) &&
                    (std::abs(c.mean) > kMostDrummerMs || c.spread > kMostDrummerMs)) {
                    farOff = true;
                    learning.warnings.push_back(where + ", " + decimals(c.spread, 1) + " ms wide, beyond a drummer's " +
                                                decimals(kMostDrummerMs, 0) + " ms: is the tempo or the meter right?");
                }
            }
        }
    }
}

// Stage 3: each voice's velocity by place, of its meter's bar, and each
// note's deviation from its place's mean.
void learnVelocity(PlacedTake& t, Groove& groove, GrooveLearning& learning)
{
    auto velocities = bySection<kVoiceCount>(groove);
    const auto at = [&](std::size_t k) -> std::vector<double>& {
        const PlacedNote& n = t.placed[k];
        return velocities[sectionOf(n)][t.voiceOf(k)][static_cast<std::size_t>(n.place)];
    };
    for (std::size_t k = 0; k < t.placed.size(); ++k) {
        at(k).push_back(t.take.notes[t.placed[k].note].velocity);
    }
    t.velocityDeviation.resize(t.placed.size());
    for (std::size_t k = 0; k < t.placed.size(); ++k) {
        t.velocityDeviation[k] = t.take.notes[t.placed[k].note].velocity - meanOf(at(k));
    }
    std::array<std::vector<double>, kVoiceCount> residuals;
    for (std::size_t k = 0; k < t.placed.size(); ++k) {
        residuals[t.voiceOf(k)].push_back(t.velocityDeviation[k]);
    }
    const double unplayedSpread = sdOf(t.velocityDeviation);
    for (std::size_t section = 0; section < velocities.size(); ++section) {
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            std::vector<int> filled;
            velocityOfMeter(groove, meterOfSection(section))[v] =
                cellsOf(velocities[section][v], residuals[v], true, 1, unplayedSpread, groove.grid, filled);
            if (!residuals[v].empty() && !filled.empty()) {
                learning.notes.push_back(
                    filledText("velocity of the ", kGrooveVoiceNames[v], filled, sectionWhere(groove, section)));
            }
        }
    }
}

// Stage 4: the drift, the slow part of the deviations, which the steps of
// the cymbal group (or of every group, where it plays too little) keep from
// note to note. Its size is what leaves their lag-1 correlation, at the
// drift's own correlation over the steps between them.
void learnDrift(const PlacedTake& t, Groove& groove, const Groove& builtIn, GrooveLearning& learning)
{
    std::vector<double> series;
    std::vector<std::int64_t> seriesSteps;
    const bool cymbals = t.groupDeviations[kCymbalGroup].size() >= 64;
    for (std::size_t k = 0; k < t.placed.size(); ++k) {
        if (!cymbals || t.groupOf(k) == kCymbalGroup) {
            series.push_back(t.deviation[k]);
            seriesSteps.push_back(t.placed[k].step);
        }
    }
    const double variance = varianceOf(series);
    groove.driftMs = 0;
    if (series.size() < kLeastDriftNotes || t.barCount < kLeastDriftBars) {
        groove.driftMs = builtIn.driftMs;
        groove.driftExponent = builtIn.driftExponent;
        learning.warnings.push_back("the drift cannot be measured on " + counted(t.barCount, "bar") + " (" +
                                    std::to_string(kLeastDriftBars) + " and " + std::to_string(kLeastDriftNotes) +
                                    " notes at least): the built-in feel's " + decimals(builtIn.driftMs, 2) +
                                    " ms is taken");
        return;
    }
    if (variance > 0) {
        double correlated = 0;
        for (std::size_t k = 1; k < seriesSteps.size(); ++k) {
            correlated +=
                driftCorrelation(static_cast<int>(std::min<std::int64_t>(seriesSteps[k] - seriesSteps[k - 1], 4096)));
        }
        correlated /= static_cast<double>(seriesSteps.size() - 1);
        const double inMean = driftMeanShare(seriesSteps.back() - seriesSteps.front() + 1);
        const double lag = std::max(0.0, lagOneCorrelation(series));
        const double share = correlated > inMean ? lag * (1 - inMean) / (correlated - inMean) : 0;
        groove.driftMs = std::min(kMaxDriftMs, std::sqrt(std::min(kMostDriftShare, share) * variance));
    }
    groove.driftExponent = std::clamp(dfaExponent(series), 0.0, 2.0);
}

// Stage 6: velocity memory: each voice's deviations in time order, pooled,
// so that a voice played at one velocity, which has none to show, counts
// for nothing; and each voice's own, where it plays enough to show it.
void learnVelocityMemory(const PlacedTake& t, Groove& groove)
{
    double together = 0;
    double alone = 0;
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        double last = NAN;
        std::vector<double> velocity;
        std::vector<double> timing;
        for (std::size_t k = 0; k < t.placed.size(); ++k) {
            if (t.voiceOf(k) == v) {
                const double d = t.velocityDeviation[k];
                together += std::isnan(last) ? 0 : d * last;
                alone += d * d;
                last = d;
                velocity.push_back(d);
                timing.push_back(t.deviation[k]);
            }
        }
        groove.voices[v].notes = static_cast<int>(velocity.size());
        groove.voices[v].memory = std::clamp(lagOneCorrelation(velocity), -1.0, 1.0);
        groove.voices[v].timing = std::clamp(correlationOf(velocity, timing), -1.0, 1.0);
    }
    groove.velocityMemory = alone > 0 ? std::clamp(together / alone, -1.0, 1.0) : 0;
    groove.velocityTiming = std::clamp(correlationOf(t.velocityDeviation, t.deviation), -1.0, 1.0);
    // A voice's own figures count by its notes, as many again as kShrinkNotes
    // of the whole take's, so that a voice of few notes cannot turn the sign
    // of the whole on its noise.
    for (VoiceCoupling& c : groove.voices) {
        const double own = c.notes >= kLeastVoiceNotes ? c.notes / (c.notes + kShrinkNotes) : 0;
        c.memory = own * c.memory + (1 - own) * groove.velocityMemory;
        c.timing = own * c.timing + (1 - own) * groove.velocityTiming;
    }
}

// What was learned from what, and what was left out.
void tellLearned(const PlacedTake& t, const Groove& groove, GrooveLearning& learning)
{
    std::vector<std::string> learned{std::to_string(t.sectionNotes[0]) + " notes in " +
                                     std::to_string(t.sectionBars[0]) + " bars of " + std::to_string(groove.barSteps) +
                                     " steps, at " + std::to_string(t.take.tempo) + " BPM"};
    for (std::size_t m = 0; m < groove.meters.size(); ++m) {
        learned.push_back(std::to_string(t.sectionNotes[m + 1]) + " notes in " + std::to_string(t.sectionBars[m + 1]) +
                          " bars of " + std::to_string(groove.meters[m].barSteps) +
                          " steps, a meter of the groove's learned from its own bars");
    }
    learning.notes.insert(learning.notes.begin(), learned.begin(), learned.end());
    if (t.otherBars > 0) {
        learning.warnings.push_back(std::to_string(t.otherBars) + " notes lie in bars of " +
                                    listed(t.otherLengths, "and") + " steps, too few to learn a meter from (" +
                                    std::to_string(kLeastNotes) + " notes, and " + std::to_string(kMostGrooveSteps) +
                                    " steps at most), and are left out");
    }
    if (const int changes = tempoChanges(t.record); changes > 0) {
        learning.warnings.push_back("the tempo changes " + counted(changes, "time") +
                                    ": each note is measured at the tempo in force at it, and the groove "
                                    "names the tempo at the first note");
    }
    if (const int changes = meterChanges(t.record); changes > 0) {
        learning.warnings.push_back("the meter changes " + counted(changes, "time") + ": the groove's bar is the one " +
                                    "of the most notes, and each other length of bar with enough notes is a meter "
                                    "of its own");
    }
}

// The take's steps and bars, checked; the groove's bar the one most played.
bool checkForLearning(const MidiRecord& record, const Performance& take, Grid grid, std::vector<std::int64_t>& steps,
                      std::vector<std::int64_t>& bars, Groove& groove, GrooveLearning& learning)
{
    steps = stepsOfNotes(take, grid);
    if (!barsOf(record, grid, steps, bars, learning.refusal)) {
        return false;
    }
    TakeCheck check = checkSteps(record, take, grid, steps, bars);
    if (!check.refusal.empty()) {
        learning.refusal = check.refusal;
        return false;
    }
    learning.warnings = std::move(check.warnings);
    groove.barSteps = static_cast<int>(mostPlayedBar(steps, bars));
    if (groove.barSteps == 0) {
        const std::int64_t first = bars.size() > 1 ? bars[1] - bars[0] : 0;
        learning.refusal = "a bar of " + std::to_string(first) + " steps, more than a groove holds (" +
                           std::to_string(kMostGrooveSteps) + ")";
        return false;
    }
    return true;
}

} // namespace

bool learnGroove(const MidiRecord& record, const Performance& take, Grid grid, Groove& groove, GrooveLearning& learning)
{
    groove = Groove{};
    groove.grid = grid;
    groove.tempo = take.tempo;
    std::vector<std::int64_t> steps;
    std::vector<std::int64_t> bars;
    if (!checkForLearning(record, take, grid, steps, bars, groove, learning)) {
        return false;
    }
    PlacedTake t{record, take, msPerTickAt(take.tempo, take.division), {}, 0, {}, 0, {}, {}, {}, {}, {}};
    placeTake(t, grid, steps, bars, groove);
    if (t.sectionNotes[0] < kLeastNotes) {
        learning.refusal =
            "too few to learn from in bars of the meter most played: " + std::to_string(t.sectionNotes[0]) +
            " notes (" + std::to_string(kLeastNotes) + " at least)";
        return false;
    }
    learnTiming(t, groove, learning);
    checkReach(t, groove, learning);
    learnVelocity(t, groove, learning);
    // What a take too short to show the limbs and the drift has of them.
    const Groove builtIn = naturalGroove(kBuiltInPresets[0].oneFile, grid, take.tempo, -1);
    learnDrift(t, groove, builtIn, learning);
    learnShared(t, groove, builtIn, learning);
    learnFlams(t, groove, learning);
    learnVelocityMemory(t, groove);
    tellLearned(t, groove, learning);
    return true;
}

} // namespace tokka
