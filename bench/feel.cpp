// How human a preset plays, measured on tokka's own output against real
// drummers. Renders a standard rock and funk groove in memory, 64 bars at 80,
// 120 and 180 BPM over many seeds, and prints per voice and tempo the timing
// and velocity figures beside the bands real drummers play in.
//
// usage: feel [--4mic] [--role studio|funk|loose] [--seeds N] [--check] PRESET_FILE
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

// Column - 1 of the three measured voices.
constexpr std::size_t kKickColumn = 0;
constexpr std::size_t kSnareColumn = 1;
constexpr std::size_t kClosedHatColumn = 3;

// Rock: kick on 1 and 3, snare on 2 and 4; funk: kick on 1, the "&" of 2 and
// of 3, snare on 2, 4 and the "&" of 4. Both: closed hi-hat on every eighth,
// the quarters accented.
void buildGroove(bool funk, PatternTable& table)
{
    table.stepCount = kBars * 16;
    for (int i = 0; i < table.stepCount; ++i) {
        StepLevels& levels = table.steps[static_cast<std::size_t>(i)];
        levels.fill(0);
        const int s = i % 16;
        if (s % 2 == 0) {
            levels[kClosedHatColumn] = s % 4 == 0 ? 7 : 5;
        }
        const bool kick = funk ? (s == 0 || s == 6 || s == 10) : (s == 0 || s == 8);
        const bool snare = funk ? (s == 4 || s == 12 || s == 14) : (s == 4 || s == 12);
        levels[kKickColumn] = kick ? 8 : 0;
        levels[kSnareColumn] = snare ? 8 : 0;
    }
}

struct Note {
    int take; // seed index
    int step;
    double offset; // ms after the step's start
    int ticks;     // the same in ticks
    int velocity;
    int level;
};

struct Band {
    double low;
    double high;
    bool inside(double v) const { return v >= low && v <= high; }
};

// Each take's sounding kick, snare and closed hi-hat, from the files a run writes.
std::map<int, std::vector<Note>> render(const GrooveParams& params, bool fourMic, bool funk, int tempo, int seeds)
{
    auto table = std::make_unique<PatternTable>();
    buildGroove(funk, *table);
    auto plan = std::make_unique<RunPlan>();
    auto files = std::make_unique<RunFiles>();
    RunSettings settings;
    settings.mode = fourMic ? OutputMode::FourMic : OutputMode::OneFile;
    settings.tempo = tempo;
    const int microsPerQuarter = 60000000 / tempo; // whole microseconds, as the file holds it
    const double msPerTick = microsPerQuarter / 480.0 / 1000.0;
    std::map<int, std::vector<Note>> notes;
    for (int take = 0; take < seeds; ++take) {
        renderRun(settings, params, *table, static_cast<std::uint32_t>(1000 + take), *plan, *files);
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
                if (e.status != 0x99 || e.data2 == 0 || (e.data1 != kKick && e.data1 != kSnare && e.data1 != kHat)) {
                    continue;
                }
                const int step = static_cast<int>(e.tick / 120);
                const int ticks = static_cast<int>(e.tick % 120);
                const std::size_t column = e.data1 == kKick    ? kKickColumn
                                           : e.data1 == kSnare ? kSnareColumn
                                                               : kClosedHatColumn;
                const int level = table->steps[static_cast<std::size_t>(step)][column];
                notes[e.data1].push_back({take, step, ticks * msPerTick, ticks, e.data2, level});
            }
        }
    }
    return notes;
}

double mean(const std::vector<double>& v)
{
    double sum = 0;
    for (const double x : v) {
        sum += x;
    }
    return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
}

double sd(const std::vector<double>& v)
{
    if (v.size() < 2) {
        return 0.0;
    }
    const double m = mean(v);
    double sum = 0;
    for (const double x : v) {
        sum += (x - m) * (x - m);
    }
    return std::sqrt(sum / static_cast<double>(v.size() - 1));
}

// The median of values each spread evenly over [v - width/2, v + width/2]:
// whole ticks then give a figure that moves smoothly with the settings.
double spreadMedian(const std::vector<double>& values, double width)
{
    if (values.empty()) {
        return 0.0;
    }
    auto below = [&](double m) {
        double share = 0;
        for (const double v : values) {
            share += std::clamp((m - (v - width / 2)) / width, 0.0, 1.0);
        }
        return share / static_cast<double>(values.size());
    };
    double lo = *std::min_element(values.begin(), values.end()) - width;
    double hi = *std::max_element(values.begin(), values.end()) + width;
    for (int i = 0; i < 60; ++i) {
        const double m = (lo + hi) / 2;
        (below(m) < 0.5 ? lo : hi) = m;
    }
    return (lo + hi) / 2;
}

// 1.4826 x the median absolute deviation of the offsets, after taking away
// the mean of each position in the bar, so that genre shifts do not count.
double localRobustSd(const std::vector<Note>& notes, double msPerTick)
{
    std::map<int, std::vector<double>> byPosition;
    for (const Note& n : notes) {
        byPosition[n.step % 16].push_back(n.offset);
    }
    std::map<int, double> positionMean;
    for (const auto& [position, offsets] : byPosition) {
        positionMean[position] = mean(offsets);
    }
    std::vector<double> residuals;
    residuals.reserve(notes.size());
    for (const Note& n : notes) {
        residuals.push_back(n.offset - positionMean[n.step % 16]);
    }
    const double centre = spreadMedian(residuals, msPerTick);
    // Each |r - centre| is spread over a tick as well: near 0 that is a little off
    // from folding the spread value, which moves the figure by far less than a tick.
    std::vector<double> deviations;
    deviations.reserve(residuals.size());
    for (const double r : residuals) {
        deviations.push_back(std::abs(r - centre));
    }
    return 1.4826 * spreadMedian(deviations, msPerTick);
}

// Mean of a - b over the steps of the same take where both voices play.
double sharedDifference(const std::vector<Note>& a, const std::vector<Note>& b, int& count)
{
    std::map<std::pair<int, int>, double> bAt;
    for (const Note& n : b) {
        bAt[{n.take, n.step}] = n.offset;
    }
    std::vector<double> d;
    for (const Note& n : a) {
        const auto found = bAt.find({n.take, n.step});
        if (found != bAt.end()) {
            d.push_back(n.offset - found->second);
        }
    }
    count = static_cast<int>(d.size());
    return mean(d);
}

// Mean offset on the "&" sixteenths (step mod 4 = 2) less the mean on the beat (mod 4 = 0).
double andShift(const std::vector<Note>& notes, int& count)
{
    std::vector<double> onAnd;
    std::vector<double> onBeat;
    for (const Note& n : notes) {
        if (n.step % 4 == 2) {
            onAnd.push_back(n.offset);
        } else if (n.step % 4 == 0) {
            onBeat.push_back(n.offset);
        }
    }
    count = static_cast<int>(std::min(onAnd.size(), onBeat.size()));
    return mean(onAnd) - mean(onBeat);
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

const char* voiceName(std::uint8_t note) { return note == kKick ? "kick" : note == kSnare ? "snare" : "hi-hat"; }

int run(int argc, char** argv)
{
    bool fourMic = false;
    bool check = false;
    int seeds = 20;
    Role role = Role::Studio;
    std::string presetText;
    std::string source;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--4mic") {
            fourMic = true;
        } else if (arg == "--check") {
            check = true;
        } else if (arg == "--seeds" && i + 1 < argc) {
            seeds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--role" && i + 1 < argc) {
            const std::string r = argv[++i];
            role = r == "funk" ? Role::Funk : r == "loose" ? Role::Loose : Role::Studio;
            if (r != "funk" && r != "loose" && r != "studio") {
                std::fprintf(stderr, "feel: role is studio, funk or loose\n");
                return 2;
            }
        } else if (arg == "--values" && i + 1 < argc) {
            presetText = argv[++i];
            source = "values " + presetText;
        } else if (!arg.empty() && arg[0] != '-' && source.empty()) {
            std::ifstream in(arg);
            std::ostringstream text;
            text << in.rdbuf();
            if (!in) {
                std::fprintf(stderr, "feel: cannot read %s\n", arg.c_str());
                return 2;
            }
            presetText = text.str();
            source = arg;
        } else {
            std::fprintf(stderr, "usage: feel [--4mic] [--role studio|funk|loose] [--seeds N] [--check] "
                                 "PRESET_FILE | --values V1,...,V10\n");
            return 2;
        }
    }
    GrooveParams params;
    std::string detail;
    std::vector<std::string> presetNotes;
    if (source.empty() || !readPreset(presetText, source, Grid::Straight, params, detail, presetNotes)) {
        std::fprintf(stderr, "feel: %s\n", source.empty() ? "no preset given" : detail.c_str());
        return 2;
    }
    const bool funk = role == Role::Funk;
    std::printf("%s, %s mode, %s groove, %d bars x %d seeds; bands: real drummers%s\n", source.c_str(),
                fourMic ? "4-mic" : "one-file", funk ? "funk" : "rock", kBars, seeds,
                role == Role::Loose ? " x 1.5 (loose)" : "");
    std::printf("%-7s %5s %8s %7s %16s %14s %9s %7s\n", "voice", "BPM", "mean ms", "SD ms", "local SD ms", "band",
                "at tick 0", "vel SD");
    int inside = 0;
    int figures = 0;
    bool clampOk = true;
    auto mark = [&](double value, Band band) {
        ++figures;
        const bool in = band.inside(value);
        inside += in ? 1 : 0;
        return in ? "in " : "out";
    };
    std::string relative;
    for (const int tempo : kTempos) {
        const int microsPerQuarter = 60000000 / tempo; // whole microseconds, as the file holds it
        const double msPerTick = microsPerQuarter / 480.0 / 1000.0;
        const auto notes = render(params, fourMic, funk, tempo, seeds);
        for (const std::uint8_t note : {kKick, kSnare, kHat}) {
            const std::vector<Note>& ns = notes.at(note);
            std::vector<double> offsets;
            std::vector<double> velocity;
            int atZero = 0;
            for (const Note& n : ns) {
                offsets.push_back(n.offset);
                velocity.push_back(n.velocity - (n.level * 14 - 6));
                atZero += n.ticks == 0 ? 1 : 0;
            }
            const double zeroShare = static_cast<double>(atZero) / static_cast<double>(ns.size());
            if (tempo == 120 && zeroShare > 0.05) {
                clampOk = false;
            }
            const double local = localRobustSd(ns, msPerTick);
            const Band band = spreadBand(note, role);
            char bandText[32];
            std::snprintf(bandText, sizeof bandText, "%.1f..%.1f", band.low, band.high);
            std::printf("%-7s %5d %8.2f %7.2f %12.2f %s %14s %8.1f%% %7.2f\n", voiceName(note), tempo, mean(offsets),
                        sd(offsets), local, mark(local, band), bandText, 100 * zeroShare, sd(velocity));
        }
        for (const std::uint8_t note : {kKick, kSnare}) {
            int shared = 0;
            const double d = sharedDifference(notes.at(note), notes.at(kHat), shared);
            char line[160];
            std::snprintf(line, sizeof line, "%-6s - hi-hat %5d BPM %7.2f ms  %s  band %.0f..%.0f  (%d shared steps)\n",
                          voiceName(note), tempo, d, mark(d, kAheadOfHat), kAheadOfHat.low, kAheadOfHat.high, shared);
            relative += line;
        }
        if (funk) {
            for (const std::uint8_t note : {kKick, kSnare}) {
                int count = 0;
                const double shift = andShift(notes.at(note), count);
                char line[160];
                std::snprintf(line, sizeof line, "%-6s \"&\" shift %4d BPM %7.2f ms  %s  band %.0f..%.0f\n",
                              voiceName(note), tempo, shift, mark(shift, kFunkAndShift), kFunkAndShift.low,
                              kFunkAndShift.high);
                relative += line;
            }
        }
    }
    std::printf("%s", relative.c_str());
    const Requirement need = requirementOf(role);
    const int required = fourMic ? need.fourMic : need.oneFile;
    std::printf("inside: %d of %d (required %d); at tick 0 at 120 BPM: %s\n", inside, figures, required,
                clampOk ? "at most 5% for every voice" : "over 5% for a voice");
    return check && (inside < required || !clampOk) ? 1 : 0;
}

} // namespace
} // namespace tokka

int main(int argc, char** argv) { return tokka::run(argc, argv); }
