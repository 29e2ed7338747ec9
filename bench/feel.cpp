// How human a preset plays, measured on tokka's own output against real
// drummers. Renders a standard rock and funk groove in memory, 64 bars at 80,
// 120 and 180 BPM over many seeds, and prints per voice and tempo the timing
// and velocity figures beside the bands real drummers play in, and what a
// listener hears beyond a local spread: where the take sits against the
// grid, how far apart the groups of a shared step sound, whether the timing
// has memory, and whether notes pile up where a clamp puts them.
//
// usage: feel [--4mic] [--role studio|funk|loose] [--seeds N] [--check]
//             [--on-grid] [--no-blend] [--drift MS] [--natural] PRESET_FILE
//        feel ... --values V1,V2,...,V10
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console/take_feel.h"
#include "groove/measure.h"
#include "groove/render.h"
#include "input/preset.h"
#include "support.h"

namespace tokka {
namespace {

constexpr int kBars = 64;
constexpr int kTempos[] = {80, 120, 180};
constexpr std::uint8_t kKick = 36;
constexpr std::uint8_t kSnare = 38;
constexpr std::uint8_t kHat = 42;
constexpr std::uint8_t kVoicesMeasured[] = {kKick, kSnare, kHat};

// Column - 1 of the three measured voices.
constexpr std::size_t kKickColumn = 0;
constexpr std::size_t kSnareColumn = 1;
constexpr std::size_t kClosedHatColumn = 3;

// Rock: kick on 1 and 3, snare on 2 and 4; funk: kick on 1, the "&" of 2 and
// of 3, snare on 2, 4 and the "&" of 4. Both: closed hi-hat on every eighth,
// the quarters accented. With sixteenths, the hi-hat plays every sixteenth
// (the "e" and "a" soft) and the snare adds ghost notes between its accents.
constexpr int kGhostLevel = 2;
void buildGroove(bool funk, bool sixteenths, PatternTable& table)
{
    table.stepCount = kBars * 16;
    for (int i = 0; i < table.stepCount; ++i) {
        StepLevels& levels = table.steps[static_cast<std::size_t>(i)];
        levels.fill(0);
        const int s = i % 16;
        if (s % 2 == 0) {
            levels[kClosedHatColumn] = s % 4 == 0 ? 7 : 5;
        } else if (sixteenths) {
            levels[kClosedHatColumn] = 3;
        }
        const bool kick = funk ? (s == 0 || s == 6 || s == 10) : (s == 0 || s == 8);
        const bool snare = funk ? (s == 4 || s == 12 || s == 14) : (s == 4 || s == 12);
        const bool ghost = sixteenths && (s == 7 || s == 9 || s == 15);
        levels[kKickColumn] = kick ? 8 : 0;
        levels[kSnareColumn] = snare ? 8 : ghost ? kGhostLevel : 0;
    }
}

struct Note {
    int take; // seed index
    int step;
    double offset;  // ms after the step's place on the grid; before it, negative
    bool firstTick; // on its step's first tick, where the clamp puts a note
    bool fileStart; // placed at the start of the file by the shift
    int velocity;
    int level;
};

struct Band {
    double low;
    double high;
    bool inside(double v) const { return v >= low && v <= high; }
};

std::size_t columnOf(std::uint8_t note)
{
    return note == kKick ? kKickColumn : note == kSnare ? kSnareColumn : kClosedHatColumn;
}

// Each take's sounding kick, snare and closed hi-hat, from the files a run
// writes. The k-th note of a voice is its k-th step of the pattern: steps
// keep their order whatever the offsets, the shift and the drift.
std::map<int, std::vector<Note>> render(const GrooveParams& params, const FeelOptions& feel, bool fourMic, bool funk,
                                        int tempo, int seeds, bool sixteenths = false)
{
    auto table = std::make_unique<PatternTable>();
    buildGroove(funk, sixteenths, *table);
    auto plan = std::make_unique<RunPlan>();
    auto files = std::make_unique<RunFiles>();
    RunSettings settings;
    settings.mode = fourMic ? OutputMode::FourMic : OutputMode::OneFile;
    settings.tempo = tempo;
    settings.choices.feel = feel;
    const int microsPerQuarter = 60000000 / tempo; // whole microseconds, as the file holds it
    const double msPerTick = microsPerQuarter / 480.0 / 1000.0;
    std::map<int, std::vector<Note>> notes;
    for (int take = 0; take < seeds; ++take) {
        settings.feel = dialogueFeel(settings);
        renderRun(settings, params, *table, static_cast<std::uint32_t>(1000 + take), *plan, *files);
        std::map<std::uint8_t, int> nextStep;
        for (std::size_t pass = 0; pass < files->count; ++pass) {
            const ByteBuffer& file = files->byPass[pass];
            const test::Bytes bytes(dataOf(file), dataOf(file) + file.size);
            std::string error;
            const auto midi = test::readMidi(bytes, error);
            if (!midi) {
                std::fprintf(stderr, "feel: a rendered file does not read back: %s\n", error.c_str());
                std::exit(2);
            }
            for (const test::MidiEvent& e : midi->drumEvents) {
                if (e.status != 0x99 || e.data2 == 0 ||
                    std::find(std::begin(kVoicesMeasured), std::end(kVoicesMeasured), e.data1) ==
                        std::end(kVoicesMeasured)) {
                    continue;
                }
                const std::size_t column = columnOf(e.data1);
                int& step = nextStep[e.data1];
                while (table->steps[static_cast<std::size_t>(step)][column] == 0) {
                    ++step;
                }
                const auto grid = static_cast<std::int64_t>(step) * kStepTicks;
                const std::int64_t stepStart =
                    grid + (plan->drifting ? plan->start[static_cast<std::size_t>(step)] : 0) - plan->shiftTicks;
                const auto tick = static_cast<std::int64_t>(e.tick);
                const int level = table->steps[static_cast<std::size_t>(step)][column];
                // A note at the start of a shifted file was put there: it would have come before it.
                notes[e.data1].push_back({take, step, static_cast<double>(tick - grid) * msPerTick, tick == stepStart,
                                          tick == 0 && plan->shiftTicks > 0, e.data2, level});
                ++step;
            }
        }
    }
    return notes;
}

std::vector<TimedNote> timed(const std::vector<Note>& notes)
{
    std::vector<TimedNote> t;
    t.reserve(notes.size());
    for (const Note& n : notes) {
        t.push_back({n.step, n.offset});
    }
    return t;
}

// On the steps of one take where both voices play: mean of a - b, the
// share of the steps where they sound at least 20 ms apart, and how their
// deviations from their bar places' means go together.
struct Shared {
    double meanDifference = 0;
    int steps = 0;
    int apart = 0;
    double correlation = 0;
};

// The offsets of notes less the mean of their place in a bar of 16, over every take.
std::map<std::pair<int, int>, double> deviationsOf(const std::vector<Note>& notes)
{
    std::map<int, std::pair<double, int>> byPlace;
    for (const Note& n : notes) {
        auto& [sum, count] = byPlace[n.step % 16];
        sum += n.offset;
        ++count;
    }
    std::map<std::pair<int, int>, double> deviation;
    for (const Note& n : notes) {
        const auto& [sum, count] = byPlace[n.step % 16];
        deviation[{n.take, n.step}] = n.offset - sum / count;
    }
    return deviation;
}

Shared sharedSteps(const std::vector<Note>& a, const std::vector<Note>& b)
{
    std::map<std::pair<int, int>, double> bAt;
    for (const Note& n : b) {
        bAt[{n.take, n.step}] = n.offset;
    }
    const auto aDeviation = deviationsOf(a);
    const auto bDeviation = deviationsOf(b);
    std::vector<double> d;
    std::vector<double> x;
    std::vector<double> y;
    Shared s;
    for (const Note& n : a) {
        const auto found = bAt.find({n.take, n.step});
        if (found != bAt.end()) {
            d.push_back(n.offset - found->second);
            s.apart += std::abs(d.back()) >= 20.0 ? 1 : 0;
            x.push_back(aDeviation.at({n.take, n.step}));
            y.push_back(bDeviation.at({n.take, n.step}));
        }
    }
    s.steps = static_cast<int>(d.size());
    s.meanDifference = meanOf(d);
    s.correlation = correlationOf(x, y);
    return s;
}

// DFA exponent and lag-1 autocorrelation of each take's hi-hat deviations,
// each bar position's mean taken out first, averaged over the takes.
void memoryOf(const std::vector<Note>& hat, double& alpha, double& autocorrelation)
{
    std::map<int, std::vector<Note>> byTake;
    for (const Note& n : hat) {
        byTake[n.take].push_back(n);
    }
    std::vector<double> alphas;
    std::vector<double> lags;
    for (const auto& [take, notes] : byTake) {
        const std::vector<double> r = residualsByBarPosition(timed(notes));
        alphas.push_back(dfaExponent(r));
        lags.push_back(lagOneCorrelation(r));
    }
    alpha = meanOf(alphas);
    autocorrelation = meanOf(lags);
}

enum class Role { Studio, Funk, Loose };

struct Requirement {
    int oneFile;
    int fourMic;
};

Requirement requirementOf(Role role)
{
    switch (role) {
    case Role::Funk:
        return {13, 18};
    case Role::Loose:
        return {9, 12};
    default:
        return {9, 13};
    }
}

// Real drummers' local spreads (Groove MIDI Dataset), times 1.5 for "loose",
// with 1 ms of slack for the tick grid.
Band spreadBand(std::uint8_t note, Role role)
{
    const double scale = role == Role::Loose ? 1.5 : 1.0;
    const Band anchor = note == kKick ? Band{13, 14} : note == kSnare ? Band{10, 11} : Band{9, 12};
    return {anchor.low * scale - 1, anchor.high * scale + 1};
}

constexpr Band kAheadOfHat = {-5, -2};    // kick and snare against the hi-hat on shared steps
constexpr Band kFunkAndShift = {-12, -5}; // kick and snare on the "&" against on the beat
// What --natural must reach, from drummers playing to a click (Fujii et al.
// 2011) and listeners' thresholds for two onsets (Frühauf et al. 2013).
constexpr Band kHatOnGrid = {-1, 1};
constexpr Band kNaturalAhead = {-8, 0};  // the kick against the hi-hat
constexpr Band kBackbeatBehind = {0, 5}; // the backbeat snare against the hi-hat: not ahead
// A drummer's dynamics: velocities with memory from note to note, and loud
// notes a little early (Räsänen et al. 2015 found both in a played hi-hat).
constexpr Band kVelocityLag1 = {0.25, 0.5};
constexpr Band kVelocityTiming = {-0.35, -0.1};
constexpr double kLeastFunkApart = 3; // ms between funk's "e" and "a" and its pushed "&"
constexpr double kMostApart = 0.16;
constexpr double kMostSnareHat = 0.8; // correlation of the snare's and the hi-hat's deviations
constexpr Band kNaturalAlpha = {0.70, 1.00};
constexpr double kLeastLag1 = 0.2;
constexpr double kMostAtFirstTick = 0.05;
constexpr int kMostAtFileStart = 2;

const char* voiceName(std::uint8_t note) { return note == kKick ? "kick" : note == kSnare ? "snare" : "hi-hat"; }

struct Run {
    bool fourMic = false;
    bool check = false;
    int seeds = 20;
    Role role = Role::Studio;
    FeelOptions feel;
    GrooveParams params;
    std::string source;
};

// Tallies the figures inside their bands, and what the checks found.
struct Tally {
    int inside = 0;
    int figures = 0;
    bool firstTickOk = true; // no voice piles up on its step's first tick
    bool naturalOk = true;   // every target of --natural holds
    const char* mark(double value, Band band)
    {
        ++figures;
        const bool in = band.inside(value);
        inside += in ? 1 : 0;
        return in ? "in " : "out";
    }
};

void printVoices(const Run& run, int tempo, const std::map<int, std::vector<Note>>& notes, Tally& tally)
{
    const int microsPerQuarter = 60000000 / tempo;
    const double msPerTick = microsPerQuarter / 480.0 / 1000.0;
    for (const std::uint8_t note : kVoicesMeasured) {
        const std::vector<Note>& ns = notes.at(note);
        std::vector<double> offsets;
        std::vector<double> velocity;
        int firstTick = 0;
        std::map<int, int> atFileStart;
        for (const Note& n : ns) {
            offsets.push_back(n.offset);
            velocity.push_back(n.velocity - (n.level * 14 - 6));
            firstTick += n.firstTick ? 1 : 0;
            atFileStart[n.take] += n.fileStart ? 1 : 0;
        }
        const double firstShare = static_cast<double>(firstTick) / static_cast<double>(ns.size());
        int mostAtStart = 0;
        for (const auto& [take, count] : atFileStart) {
            mostAtStart = std::max(mostAtStart, count);
        }
        // Without options the bound holds at 120 BPM, as the presets were
        // tuned; with --natural at every tempo.
        if (firstShare > kMostAtFirstTick && (tempo == 120 || run.feel.natural)) {
            tally.firstTickOk = false;
        }
        const double m = meanOf(offsets);
        if (run.feel.natural && (mostAtStart > kMostAtFileStart || (note == kHat && !kHatOnGrid.inside(m)))) {
            tally.naturalOk = false;
        }
        const double local = localRobustSpread(timed(ns), msPerTick);
        const Band band = spreadBand(note, run.role);
        char bandText[32];
        std::snprintf(bandText, sizeof bandText, "%.1f..%.1f", band.low, band.high);
        std::printf("%-7s %5d %8.2f %7.2f %12.2f %s %14s %8.1f%% %6d %7.2f\n", voiceName(note), tempo, m, sdOf(offsets),
                    local, tally.mark(local, band), bandText, 100 * firstShare, mostAtStart, sdOf(velocity));
    }
}

std::string relativeFigures(const Run& run, int tempo, const std::map<int, std::vector<Note>>& notes, Tally& tally)
{
    std::string text;
    int apart = 0;
    int shared = 0;
    for (const std::uint8_t note : {kKick, kSnare}) {
        const Shared s = sharedSteps(notes.at(note), notes.at(kHat));
        // --natural lays the snare back against the hi-hat, where the presets put it ahead.
        const Band band = run.feel.natural && note == kSnare ? kBackbeatBehind : kAheadOfHat;
        apart += s.apart;
        shared += s.steps;
        char line[200];
        std::snprintf(line, sizeof line,
                      "%-6s - hi-hat %5d BPM %7.2f ms  %s  band %.0f..%.0f  (%d shared steps), r %.2f\n",
                      voiceName(note), tempo, s.meanDifference, tally.mark(s.meanDifference, band), band.low, band.high,
                      s.steps, s.correlation);
        text += line;
        if (run.feel.natural && note == kKick && !kNaturalAhead.inside(s.meanDifference)) {
            tally.naturalOk = false;
        }
        // Limbs that go together, yet not as one.
        if (run.feel.natural && note == kSnare && s.correlation > kMostSnareHat) {
            tally.naturalOk = false;
        }
    }
    const double apartShare = shared > 0 ? static_cast<double>(apart) / shared : 0;
    double alpha = 0;
    double autocorrelation = 0;
    memoryOf(notes.at(kHat), alpha, autocorrelation);
    char line[200];
    std::snprintf(line, sizeof line,
                  "shared  %5d BPM  %5.1f%% of kick/snare-hi-hat steps >= 20 ms apart;  hi-hat DFA alpha %.2f, "
                  "lag-1 %.2f\n",
                  tempo, 100 * apartShare, alpha, autocorrelation);
    text += line;
    if (run.feel.natural && (apartShare > kMostApart || !kNaturalAlpha.inside(alpha) || autocorrelation < kLeastLag1)) {
        tally.naturalOk = false;
    }
    if (run.role == Role::Funk) {
        for (const std::uint8_t note : {kKick, kSnare}) {
            const double shift = andShift(timed(notes.at(note)));
            std::snprintf(line, sizeof line, "%-6s \"&\" shift %4d BPM %7.2f ms  %s  band %.0f..%.0f\n",
                          voiceName(note), tempo, shift, tally.mark(shift, kFunkAndShift), kFunkAndShift.low,
                          kFunkAndShift.high);
            text += line;
        }
    }
    return text;
}

// Of one voice over every take: the lag-1 of its velocity deviations from
// its levels' velocities, their correlation with its timing deviations
// from its bar places' means, and their spread.
struct Dynamics {
    double lag1 = 0;
    double withTiming = 0;
    double spread = 0;
};

Dynamics dynamicsOf(const std::vector<Note>& notes)
{
    const auto timing = deviationsOf(notes);
    std::map<int, std::vector<double>> velocity;
    std::map<int, std::vector<double>> time;
    std::vector<double> all;
    for (const Note& n : notes) {
        const double d = n.velocity - (n.level * 14 - 6);
        velocity[n.take].push_back(d);
        time[n.take].push_back(timing.at({n.take, n.step}));
        all.push_back(d);
    }
    std::vector<double> lags;
    std::vector<double> rs;
    for (const auto& [take, v] : velocity) {
        lags.push_back(lagOneCorrelation(v));
        rs.push_back(correlationOf(v, time.at(take)));
    }
    return {meanOf(lags), meanOf(rs), sdOf(all)};
}

// The mean offset of a voice's notes that pass a test.
template <typename Pick>
double meanWhere(const std::vector<Note>& notes, Pick pick)
{
    std::vector<double> offsets;
    for (const Note& n : notes) {
        if (pick(n)) {
            offsets.push_back(n.offset);
        }
    }
    return meanOf(offsets);
}

// On the shared steps of the backbeat (2 and 4), the snare less the hi-hat.
double backbeatBehind(const std::vector<Note>& snare, const std::vector<Note>& hat)
{
    std::map<std::pair<int, int>, double> hatAt;
    for (const Note& n : hat) {
        hatAt[{n.take, n.step}] = n.offset;
    }
    std::vector<double> d;
    for (const Note& n : snare) {
        const auto found = hatAt.find({n.take, n.step});
        if ((n.step % 16 == 4 || n.step % 16 == 12) && found != hatAt.end()) {
            d.push_back(n.offset - found->second);
        }
    }
    return meanOf(d);
}

// The dynamics of each voice, and the places: the backbeat against the
// hi-hat; on a take of sixteenths, ghost notes against accents, the "e" and
// "a" against the "&", and where the hi-hat sits over the take.
std::string feelFigures(const Run& run, int tempo, const std::map<int, std::vector<Note>>& notes, Tally& tally)
{
    std::string text;
    char line[240];
    const bool natural = run.feel.natural;
    for (const std::uint8_t note : kVoicesMeasured) {
        const Dynamics d = dynamicsOf(notes.at(note));
        const double expected = std::sqrt(run.params.velocityJitter * (run.params.velocityJitter + 1) / 3.0);
        std::snprintf(line, sizeof line,
                      "%-7s %5d BPM velocity lag-1 %5.2f %s, with timing r %5.2f %s, SD %.2f (the preset's %.2f)\n",
                      voiceName(note), tempo, d.lag1, kVelocityLag1.inside(d.lag1) ? "in " : "out", d.withTiming,
                      kVelocityTiming.inside(d.withTiming) ? "in " : "out", d.spread, expected);
        text += line;
        if (natural && (!kVelocityLag1.inside(d.lag1) || !kVelocityTiming.inside(d.withTiming) ||
                        std::abs(d.spread - expected) > 0.15 * expected + 0.3)) {
            tally.naturalOk = false;
        }
    }
    const double backbeat = backbeatBehind(notes.at(kSnare), notes.at(kHat));
    const auto sixteenths = render(run.params, run.feel, run.fourMic, run.role == Role::Funk, tempo, run.seeds, true);
    const std::vector<Note>& snare = sixteenths.at(kSnare);
    const std::vector<Note>& hat = sixteenths.at(kHat);
    // Against the hi-hat of the same step, so that the places' own shifts drop out.
    std::map<std::pair<int, int>, double> hatAt;
    for (const Note& n : hat) {
        hatAt[{n.take, n.step}] = n.offset;
    }
    std::vector<double> ghosts;
    std::vector<double> accents;
    for (const Note& n : snare) {
        (n.level == kGhostLevel ? ghosts : accents).push_back(n.offset - hatAt.at({n.take, n.step}));
    }
    const double ghostLater = meanOf(ghosts) - meanOf(accents);
    const double eAndA = meanWhere(hat, [](const Note& n) { return n.step % 2 == 1; }) -
                         meanWhere(hat, [](const Note& n) { return n.step % 4 == 2; });
    const double hatMean = meanWhere(hat, [](const Note&) { return true; });
    std::snprintf(line, sizeof line,
                  "places  %5d BPM backbeat snare - hi-hat %5.2f ms %s; ghosts - accents %5.2f ms; hi-hat \"e\",\"a\" "
                  "- \"&\" %6.2f ms; hi-hat over sixteenths %5.2f ms\n",
                  tempo, backbeat, kBackbeatBehind.inside(backbeat) ? "in " : "out", ghostLater, eAndA, hatMean);
    text += line;
    if (natural && (!kBackbeatBehind.inside(backbeat) || ghostLater <= 0 || !kHatOnGrid.inside(hatMean) ||
                    (run.role == Role::Funk && std::abs(eAndA) < kLeastFunkApart))) {
        tally.naturalOk = false;
    }
    return text;
}

bool parseArgs(int argc, char** argv, Run& run)
{
    std::string presetText;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--4mic") {
            run.fourMic = true;
        } else if (arg == "--check") {
            run.check = true;
        } else if (arg == "--on-grid") {
            run.feel.onGrid = true;
        } else if (arg == "--no-blend") {
            run.feel.separate = true;
        } else if (arg == "--natural") {
            run.feel.natural = true;
        } else if (arg == "--drift" && i + 1 < argc) {
            run.feel.driftMs = std::atof(argv[++i]);
        } else if (arg == "--seeds" && i + 1 < argc) {
            run.seeds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--role" && i + 1 < argc) {
            const std::string r = argv[++i];
            run.role = r == "funk" ? Role::Funk : r == "loose" ? Role::Loose : Role::Studio;
            if (r != "funk" && r != "loose" && r != "studio") {
                std::fprintf(stderr, "feel: role is studio, funk or loose\n");
                return false;
            }
        } else if (arg == "--values" && i + 1 < argc) {
            presetText = argv[++i];
            run.source = "values " + presetText;
        } else if (!arg.empty() && arg[0] != '-' && run.source.empty()) {
            std::ifstream in(arg);
            std::ostringstream text;
            text << in.rdbuf();
            if (!in) {
                std::fprintf(stderr, "feel: cannot read %s\n", arg.c_str());
                return false;
            }
            presetText = text.str();
            run.source = arg;
        } else {
            std::fprintf(stderr, "usage: feel [--4mic] [--role studio|funk|loose] [--seeds N] [--check] [--on-grid] "
                                 "[--no-blend] [--drift MS] [--natural] PRESET_FILE | --values V1,...,V10\n");
            return false;
        }
    }
    std::string detail;
    std::vector<std::string> notes;
    if (run.source.empty() || !readPreset(presetText, run.source, Grid::Straight, run.params, detail, notes)) {
        std::fprintf(stderr, "feel: %s\n", run.source.empty() ? "no preset given" : detail.c_str());
        return false;
    }
    return true;
}

int run(int argc, char** argv)
{
    Run run;
    if (!parseArgs(argc, argv, run)) {
        return 2;
    }
    const bool funk = run.role == Role::Funk;
    std::printf("%s, %s mode, %s groove, %d bars x %d seeds%s; bands: real drummers%s\n", run.source.c_str(),
                run.fourMic ? "4-mic" : "one-file", funk ? "funk" : "rock", kBars, run.seeds,
                run.feel.natural ? ", --natural" : "", run.role == Role::Loose ? " x 1.5 (loose)" : "");
    std::printf("%-7s %5s %8s %7s %16s %14s %9s %6s %7s\n", "voice", "BPM", "mean ms", "SD ms", "local SD ms", "band",
                "1st tick", "start", "vel SD");
    Tally tally;
    std::string relative;
    for (const int tempo : kTempos) {
        const auto notes = render(run.params, run.feel, run.fourMic, funk, tempo, run.seeds);
        printVoices(run, tempo, notes, tally);
        relative += relativeFigures(run, tempo, notes, tally);
        relative += feelFigures(run, tempo, notes, tally);
    }
    std::printf("%s", relative.c_str());
    const Requirement need = requirementOf(run.role);
    const int required = run.fourMic ? need.fourMic : need.oneFile;
    std::printf("inside: %d of %d (required %d); on the first tick: %s", tally.inside, tally.figures, required,
                tally.firstTickOk ? "at most 5% for every voice" : "over 5% for a voice");
    std::printf("%s\n", !run.feel.natural ? ""
                        : tally.naturalOk ? "; --natural: every target holds"
                                          : "; --natural: a target is missed");
    const bool ok = tally.inside >= required && tally.firstTickOk && tally.naturalOk;
    return run.check && !ok ? 1 : 0;
}

} // namespace
} // namespace tokka

namespace tokka {
int grooveFeel(int argc, char** argv); // feel --groove: how closely a groove plays its take
} // namespace tokka

int main(int argc, char** argv)
{
    return argc > 1 && std::strcmp(argv[1], "--groove") == 0 ? tokka::grooveFeel(argc, argv) : tokka::run(argc, argv);
}
