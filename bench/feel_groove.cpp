// How closely a groove plays its take. Makes a drummer's take outside the
// renderer, with known figures (a place profile, a 1/f drift, a part the
// limbs share, a few flams, accented velocities with memory and louder notes
// earlier), learns its groove, plays the take's own pattern with it over
// many seeds at the take's tempo, and sets the played figures beside the
// take's: where each place sits, the groups' spreads, the limbs, the memory
// of the hi-hat's timing, and each voice's velocity.
//
// usage: feel --groove TAKE [--seeds N] [--check] [--other] [--take-seed N]
//                          [--write-take FILE] [--flams SHARE] [--bars N]
//                          [--swing PERCENT]
//   TAKE: rock90, rock140, funk90, funk140 or shuffle; --other plays a
//   pattern of the same meter that is not the take's with its groove;
//   --take-seed N makes another take of the same figures; --write-take
//   FILE writes the take as a MIDI file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/take_feel.h"
#include "groove/learn_groove.h"
#include "groove/measure.h"
#include "groove/render.h"
#include "input/groove_file.h"
#include "smf_builder.h"
#include "support.h"

namespace tokka {

namespace {

constexpr int kTakeBars = 64;
constexpr double kPi = 3.14159265358979323846;

// One note of a take, played or rendered.
struct Hit {
    int take; // seed index; 0 for the drummer's
    int step;
    Voice voice;
    double offset; // ms from the step's place on the grid
    int velocity;
};

struct TakeSpec {
    const char* name;
    int tempo;
    Grid grid;
    bool funk;
};

constexpr TakeSpec kTakes[] = {
    {"rock90", 90, Grid::Straight, false},  {"rock140", 140, Grid::Straight, false},
    {"funk90", 90, Grid::Straight, true},   {"funk140", 140, Grid::Straight, true},
    {"shuffle", 100, Grid::Shuffle, false},
};

// What the drummer plays at a place of the bar: the voice, its mean lateness
// in ms and its mean velocity.
struct Written {
    Voice voice;
    double late;
    double velocity;
};

// The level nearest a velocity, as a score writes it.
std::uint8_t levelOf(double velocity)
{
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround((velocity + 6) / 14)), 1, 9));
}

// The drummer's part, bar place by bar place. Straight: sixteenths, a
// hi-hat on each with a profile of its own; rock kicks on 1 and 3, funk on
// 1, the "a" of 1 and the "&" of 3, with late ghost notes on the snare.
// Shuffle: the hi-hat on the first and third of each triplet.
std::vector<std::vector<Written>> partOf(const TakeSpec& spec, bool other)
{
    const int steps = barStepsOf(spec.grid);
    std::vector<std::vector<Written>> bar(static_cast<std::size_t>(steps));
    const double hatProfile[16] = {0, 5, -4, 6, -1, 6, -5, 7, 1, 5, -4, 6, 0, 6, -5, 7};
    for (int s = 0; s < steps; ++s) {
        auto& at = bar[static_cast<std::size_t>(s)];
        if (spec.grid == Grid::Shuffle) {
            const int t = s % 3;
            if (t != 1) {
                at.push_back({Voice::ClosedHiHat, t == 0 ? -1.0 : 6.0, t == 0 ? 96.0 : 66.0});
            }
        } else if (!other || s % 2 == 0) {
            // The other pattern plays eighths on the hi-hat, with an open one on the last "&".
            const Voice hat = other && s == 14 ? Voice::OpenHiHat : Voice::ClosedHiHat;
            at.push_back({hat, hatProfile[s], s % 4 == 0 ? 98.0 : s % 2 == 0 ? 80.0 : 62.0});
        }
        const int beat = steps / 4;
        const bool kick = other       ? (s == 0 || s == 6 || s == 2 * beat + 2)
                          : spec.funk ? (s == 0 || s == 3 || s == 10)
                                      : (s == 0 || s == 2 * beat);
        const bool snare = s == beat || s == 3 * beat;
        if (kick) {
            at.push_back({Voice::Kick, 6, 104});
        }
        if (snare) {
            at.push_back({Voice::Snare, 9, 100});
        }
        if (spec.funk && !other && (s == 7 || s == 14)) {
            at.push_back({Voice::Snare, 14, 42}); // ghost notes, late and soft
        }
    }
    return bar;
}

// A 1/f wander of unit spread made as a sum of sines at every frequency the
// take holds, each of amplitude 1/sqrt(f) and a random phase.
std::vector<double> pinkWander(int steps, std::mt19937& random)
{
    std::uniform_real_distribution<double> phase(0, 2 * kPi);
    std::vector<double> x(static_cast<std::size_t>(steps), 0);
    for (int k = 1; k <= steps / 2; ++k) {
        const double a = 1 / std::sqrt(static_cast<double>(k));
        const double p = phase(random);
        for (int n = 0; n < steps; ++n) {
            x[static_cast<std::size_t>(n)] += a * std::cos(2 * kPi * k * n / steps + p);
        }
    }
    double sum = 0;
    for (const double v : x) {
        sum += v * v;
    }
    const double scale = 1 / std::sqrt(sum / steps);
    for (double& v : x) {
        v *= scale;
    }
    return x;
}

// The figures the take is made with.
constexpr double kSpread[kGroupCount] = {6.0, 5.0, 4.0}; // ms of each step's own deviation
constexpr double kSharedPart = 0.35;
constexpr double kDriftMs = 4.0;
// What the take's drummer does beside the figures above, as the command
// line asks: more flams, a shorter take, swung eighths.
struct TakeShape {
    double flamShare = 0.03; // of the steps where the snare meets the hi-hat
    int bars = 64;
    double swing = 50; // the "&" at this share of the beat, its sixteenths with it
};
constexpr double kFlamMs = 24;
constexpr double kVelocitySpread = 6;
constexpr double kVelocityMemory = 0.4;
constexpr double kLouderEarlier = -0.3;

struct Take {
    MidiRecord record;
    Performance performance;
    std::vector<Hit> hits;
    std::unique_ptr<PatternTable> score = std::make_unique<PatternTable>();
};

Take playTake(const TakeSpec& spec, const TakeShape& shape, std::uint32_t seed)
{
    Take t;
    std::mt19937 random(seed);
    std::normal_distribution<double> unit(0, 1);
    std::uniform_real_distribution<double> chance(0, 1);
    const auto bar = partOf(spec, false);
    const int barSteps = static_cast<int>(bar.size());
    const int steps = shape.bars * barSteps;
    const std::vector<double> drift = pinkWander(steps, random);
    const double msPerTick = 60000.0 / spec.tempo / kTicksPerQuarterNote;
    const int stepTicks = stepTicksOf(spec.grid);
    std::array<double, kVoiceCount> memory{};
    t.record.division = kTicksPerQuarterNote;
    t.record.tempos = {{0, static_cast<std::uint32_t>(60000000 / spec.tempo)}};
    t.performance.division = kTicksPerQuarterNote;
    t.performance.tempo = spec.tempo;
    t.score->stepCount = steps;
    for (int i = 0; i < steps; ++i) {
        const auto& written = bar[static_cast<std::size_t>(i % barSteps)];
        StepLevels& levels = t.score->steps[static_cast<std::size_t>(i)];
        levels.fill(0);
        const double shared = unit(random);
        std::array<double, kGroupCount> own{};
        for (double& o : own) {
            o = unit(random);
        }
        const bool flam = chance(random) < shape.flamShare;
        // Swung eighths move the straight "&" and its sixteenths (a beat of four steps).
        Swing swing{shape.swing, SwingOf::Eighths};
        const double swungMs = spec.grid == Grid::Straight ? swingTicks(swing, i % 4) * msPerTick : 0;
        for (const Written& w : written) {
            const std::size_t g = groupOf(w.voice);
            const double local = kSpread[g] * (std::sqrt(kSharedPart) * shared + std::sqrt(1 - kSharedPart) * own[g]);
            double offset = w.late + kDriftMs * drift[static_cast<std::size_t>(i)] + local + swungMs;
            offset += flam && w.voice == Voice::Snare ? kFlamMs : 0;
            double& m = memory[voiceIndex(w.voice)];
            m = kVelocityMemory * m + std::sqrt(1 - kVelocityMemory * kVelocityMemory) * unit(random);
            const double coupled =
                kLouderEarlier * local / kSpread[g] + std::sqrt(1 - kLouderEarlier * kLouderEarlier) * m;
            const int velocity =
                std::clamp(static_cast<int>(std::lround(w.velocity + kVelocitySpread * coupled)), 1, 127);
            const auto tick = static_cast<std::uint64_t>(
                std::max(0L, std::lround(static_cast<double>(i) * stepTicks + offset / msPerTick)));
            t.performance.notes.push_back({tick, w.voice, velocity});
            levels[voiceIndex(w.voice)] = 1; // a note; its level is set from the take below
        }
    }
    std::stable_sort(t.performance.notes.begin(), t.performance.notes.end(),
                     [](const PlayedNote& a, const PlayedNote& b) { return a.tick < b.tick; });
    for (const PlayedNote& n : t.performance.notes) {
        const auto step = static_cast<int>(std::lround(static_cast<double>(n.tick) / stepTicks));
        t.hits.push_back({0, step, n.voice, (static_cast<double>(n.tick) - step * stepTicks) * msPerTick, n.velocity});
    }
    // The take's own pattern: each note at the level nearest its place's mean velocity.
    std::map<std::pair<std::size_t, int>, std::vector<double>> velocities;
    for (const Hit& h : t.hits) {
        velocities[{voiceIndex(h.voice), h.step % barSteps}].push_back(h.velocity);
    }
    for (int i = 0; i < steps; ++i) {
        StepLevels& levels = t.score->steps[static_cast<std::size_t>(i)];
        for (std::size_t v = 0; v < kVoiceCount; ++v) {
            if (levels[v] != 0) {
                levels[v] = levelOf(meanOf(velocities[{v, i % barSteps}]));
            }
        }
    }
    return t;
}

// The score of the other pattern of the same meter.
std::unique_ptr<PatternTable> otherScore(const TakeSpec& spec)
{
    auto table = std::make_unique<PatternTable>();
    const auto bar = partOf(spec, true);
    table->stepCount = kTakeBars * static_cast<int>(bar.size());
    for (int i = 0; i < table->stepCount; ++i) {
        StepLevels& levels = table->steps[static_cast<std::size_t>(i)];
        levels.fill(0);
        for (const Written& w : bar[static_cast<std::size_t>(i) % bar.size()]) {
            levels[voiceIndex(w.voice)] = levelOf(w.velocity);
        }
    }
    return table;
}

// The notes of the runs of a score with the groove, a take per seed.
std::vector<Hit> playGroove(const Groove& groove, const TakeSpec& spec, const PatternTable& score, int seeds)
{
    RunSettings settings;
    settings.tempo = spec.tempo;
    settings.grid = spec.grid;
    settings.choices.groove = &groove;
    auto plan = std::make_unique<RunPlan>();
    auto files = std::make_unique<RunFiles>();
    const int stepTicks = stepTicksOf(spec.grid);
    const int microsPerQuarter = 60000000 / spec.tempo; // whole microseconds, as the file holds them
    const double msPerTick = microsPerQuarter / 480.0 / 1000.0;
    std::vector<Hit> hits;
    for (int take = 0; take < seeds; ++take) {
        settings.feel = dialogueFeel(settings);
        renderRun(settings, GrooveParams{}, score, static_cast<std::uint32_t>(2000 + take), *plan, *files);
        const ByteBuffer& file = files->byPass[0];
        std::string error;
        const auto midi = test::readMidi(test::Bytes(dataOf(file), dataOf(file) + file.size), error);
        if (!midi) {
            std::fprintf(stderr, "feel: a rendered file does not read back: %s\n", error.c_str());
            std::exit(2);
        }
        // The k-th note of a voice is its k-th step that sounds it.
        std::array<int, kVoiceCount> next{};
        for (const test::MidiEvent& e : midi->drumEvents) {
            if (e.status != 0x99 || e.data2 == 0) {
                continue;
            }
            std::size_t v = 0;
            while (v < kVoiceCount && kVoiceNotes[v] != e.data1) {
                ++v;
            }
            int& step = next[v];
            while (score.steps[static_cast<std::size_t>(step)][v] == 0) {
                ++step;
            }
            const double offset = (static_cast<double>(e.tick) - static_cast<double>(step) * stepTicks) * msPerTick;
            hits.push_back({take, step, static_cast<Voice>(v), offset, e.data2});
            ++step;
        }
    }
    return hits;
}

// A note's deviations: from its group's mean at its place, in ms, and from
// its voice's mean velocity there.
struct Deviations {
    std::map<std::pair<std::size_t, int>, double> timeMean;     // by group and place
    std::map<std::pair<std::size_t, int>, double> velocityMean; // by voice and place
    std::map<std::pair<std::size_t, int>, int> count;           // notes by group and place
};

Deviations deviationsOf(const std::vector<Hit>& hits, int barSteps)
{
    std::map<std::pair<std::size_t, int>, std::vector<double>> times;
    std::map<std::pair<std::size_t, int>, std::vector<double>> velocities;
    for (const Hit& h : hits) {
        times[{groupOf(h.voice), h.step % barSteps}].push_back(h.offset);
        velocities[{voiceIndex(h.voice), h.step % barSteps}].push_back(h.velocity);
    }
    Deviations d;
    for (const auto& [key, values] : times) {
        d.timeMean[key] = meanOf(values);
        d.count[key] = static_cast<int>(values.size());
    }
    for (const auto& [key, values] : velocities) {
        d.velocityMean[key] = meanOf(values);
    }
    return d;
}

double timeDeviation(const Deviations& d, const Hit& h, int barSteps)
{
    return h.offset - d.timeMean.at({groupOf(h.voice), h.step % barSteps});
}

double velocityDeviation(const Deviations& d, const Hit& h, int barSteps)
{
    return h.velocity - d.velocityMean.at({voiceIndex(h.voice), h.step % barSteps});
}

// What a listener measures of a set of takes.
struct Figures {
    std::map<std::pair<std::size_t, int>, double> placeMean; // by group and place, with 32 notes or more
    std::array<double, kGroupCount> spread{};                // robust, each place's mean out
    double kickHat = 0;                                      // correlation of the deviations in shared steps
    double apart = 0;                                        // share of coinciding notes >= 20 ms apart
    double alpha = 0;                                        // DFA exponent of the hi-hat's deviations
    double lag1 = 0;                                         // and their lag-1 autocorrelation
    std::map<std::pair<std::size_t, int>, double> velocityMean;
    std::map<std::pair<std::size_t, int>, double> velocitySpread;
    std::map<std::size_t, double> velocityLag1;   // by voice
    std::map<std::size_t, double> velocityTiming; // by voice
};

Figures measure(const std::vector<Hit>& hits, int barSteps, double tickMs)
{
    Figures f;
    const Deviations d = deviationsOf(hits, barSteps);
    for (const auto& [key, n] : d.count) {
        if (n >= 32) {
            f.placeMean[key] = d.timeMean.at(key);
        }
    }
    std::map<int, std::vector<const Hit*>> byTake;
    for (const Hit& h : hits) {
        byTake[h.take].push_back(&h);
    }
    std::array<std::vector<double>, kGroupCount> deviations;
    std::map<std::pair<std::size_t, int>, std::vector<double>> velocities;
    std::vector<double> alphas;
    std::vector<double> lags;
    std::vector<double> kickHat;
    std::map<std::size_t, std::vector<double>> velocityLags;
    std::map<std::size_t, std::vector<double>> velocityTimings;
    int coinciding = 0;
    int apart = 0;
    for (const auto& [take, notes] : byTake) {
        std::map<int, std::array<const Hit*, kGroupCount>> byStep;
        std::vector<double> hat;
        std::map<std::size_t, std::vector<double>> voiceVelocity;
        std::map<std::size_t, std::vector<double>> voiceTiming;
        for (const Hit* h : notes) {
            const std::size_t g = groupOf(h->voice);
            deviations[g].push_back(timeDeviation(d, *h, barSteps));
            velocities[{voiceIndex(h->voice), h->step % barSteps}].push_back(h->velocity);
            byStep[h->step][g] = byStep[h->step][g] == nullptr ? h : byStep[h->step][g];
            if (g == kCymbalGroup) {
                hat.push_back(timeDeviation(d, *h, barSteps));
            }
            voiceVelocity[voiceIndex(h->voice)].push_back(velocityDeviation(d, *h, barSteps));
            voiceTiming[voiceIndex(h->voice)].push_back(timeDeviation(d, *h, barSteps));
        }
        alphas.push_back(dfaExponent(hat));
        lags.push_back(lagOneCorrelation(hat));
        std::vector<double> k;
        std::vector<double> c;
        for (const auto& [step, groups] : byStep) {
            for (std::size_t a = 0; a < kGroupCount; ++a) {
                for (std::size_t b = a + 1; b < kGroupCount; ++b) {
                    if (groups[a] != nullptr && groups[b] != nullptr) {
                        ++coinciding;
                        apart += std::abs(groups[a]->offset - groups[b]->offset) >= 20 ? 1 : 0;
                    }
                }
            }
            if (groups[kKickGroup] != nullptr && groups[kCymbalGroup] != nullptr) {
                k.push_back(timeDeviation(d, *groups[kKickGroup], barSteps));
                c.push_back(timeDeviation(d, *groups[kCymbalGroup], barSteps));
            }
        }
        kickHat.push_back(correlationOf(k, c));
        for (const auto& [v, values] : voiceVelocity) {
            velocityLags[v].push_back(lagOneCorrelation(values));
            velocityTimings[v].push_back(correlationOf(values, voiceTiming[v]));
        }
    }
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        f.spread[g] = robustSpreadOf(deviations[g], tickMs);
    }
    f.kickHat = meanOf(kickHat);
    f.apart = coinciding > 0 ? static_cast<double>(apart) / coinciding : 0;
    f.alpha = meanOf(alphas);
    f.lag1 = meanOf(lags);
    for (const auto& [key, values] : velocities) {
        if (values.size() >= 32) {
            f.velocityMean[key] = meanOf(values);
            f.velocitySpread[key] = sdOf(values);
        }
    }
    for (const auto& [v, values] : velocityLags) {
        f.velocityLag1[v] = meanOf(values);
        f.velocityTiming[v] = meanOf(velocityTimings[v]);
    }
    return f;
}

struct Verdict {
    bool ok = true;
    void line(bool holds, const char* text)
    {
        ok = ok && holds;
        std::printf("%s  %s\n", holds ? "ok  " : "MISS", text);
    }
};

void compare(const Figures& take, const Figures& played, Verdict& v)
{
    char text[240];
    std::vector<double> a;
    std::vector<double> b;
    double squares = 0;
    for (const auto& [key, mean] : take.placeMean) {
        const auto found = played.placeMean.find(key);
        if (found != played.placeMean.end()) {
            a.push_back(mean);
            b.push_back(found->second);
            squares += (mean - found->second) * (mean - found->second);
        }
    }
    const double rms = a.empty() ? 0 : std::sqrt(squares / static_cast<double>(a.size()));
    const double r = correlationOf(a, b);
    std::snprintf(text, sizeof text, "place means: RMS error %.2f ms (<= 1.5), r %.3f (>= 0.9), %zu places", rms, r,
                  a.size());
    v.line(rms <= 1.5 && r >= 0.9, text);
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        const double ratio = take.spread[g] > 0 ? played.spread[g] / take.spread[g] : 1;
        std::snprintf(text, sizeof text, "%-6s spread: take %.2f ms, played %.2f ms (within 15%%)",
                      g == kKickGroup    ? "kick"
                      : g == kSnareGroup ? "snare"
                                         : "cymbal",
                      take.spread[g], played.spread[g]);
        v.line(std::abs(ratio - 1) <= 0.15, text);
    }
    std::snprintf(text, sizeof text, "kick-hat correlation: take %.2f, played %.2f (within 0.1)", take.kickHat,
                  played.kickHat);
    v.line(std::abs(take.kickHat - played.kickHat) <= 0.1, text);
    std::snprintf(text, sizeof text, "coinciding >= 20 ms apart: take %.1f%%, played %.1f%% (within 3 points)",
                  100 * take.apart, 100 * played.apart);
    v.line(std::abs(take.apart - played.apart) <= 0.03, text);
    std::snprintf(text, sizeof text, "hi-hat DFA: take %.2f, played %.2f (within 0.06)", take.alpha, played.alpha);
    v.line(std::abs(take.alpha - played.alpha) <= 0.06, text);
    std::snprintf(text, sizeof text, "hi-hat lag-1: take %.2f, played %.2f (within 0.08)", take.lag1, played.lag1);
    v.line(std::abs(take.lag1 - played.lag1) <= 0.08, text);
    double worstMean = 0;
    double worstSpread = 0;
    for (const auto& [key, mean] : take.velocityMean) {
        const auto found = played.velocityMean.find(key);
        if (found == played.velocityMean.end()) {
            continue;
        }
        worstMean = std::max(worstMean, std::abs(found->second - mean));
        const double s = take.velocitySpread.at(key);
        worstSpread = std::max(worstSpread, s > 0 ? std::abs(played.velocitySpread.at(key) / s - 1) : 0);
    }
    std::snprintf(text, sizeof text,
                  "velocity by voice and place: worst mean %.2f (<= 2), worst spread %.0f%% (<= 20%%)", worstMean,
                  100 * worstSpread);
    v.line(worstMean <= 2 && worstSpread <= 0.2, text);
    for (const auto& [voice, lag] : take.velocityLag1) {
        const auto found = played.velocityLag1.find(voice);
        if (found == played.velocityLag1.end()) {
            continue;
        }
        std::snprintf(text, sizeof text,
                      "%-9s velocity lag-1: take %.2f, played %.2f; with timing: take %.2f, played %.2f",
                      kGrooveVoiceNames[voice], lag, found->second, take.velocityTiming.at(voice),
                      played.velocityTiming.at(voice));
        v.line(std::abs(lag - found->second) <= 0.1 &&
                   std::abs(take.velocityTiming.at(voice) - played.velocityTiming.at(voice)) <= 0.1,
               text);
    }
}

// The hi-hat's place means of a pattern played with the groove against the take's.
void compareOther(const Figures& take, const Figures& played, Verdict& v)
{
    std::vector<double> a;
    std::vector<double> b;
    for (const auto& [key, mean] : take.placeMean) {
        const auto found = played.placeMean.find(key);
        if (key.first == kCymbalGroup && found != played.placeMean.end()) {
            a.push_back(mean);
            b.push_back(found->second);
        }
    }
    char text[200];
    const double r = correlationOf(a, b);
    std::snprintf(text, sizeof text,
                  "another pattern: the hi-hat's place means against the take's, r %.2f (>= 0.8), %zu places", r,
                  a.size());
    v.line(r >= 0.8, text);
}

} // namespace

int grooveFeel(int argc, char** argv)
{
    const TakeSpec* spec = nullptr;
    int seeds = 10;
    bool check = false;
    bool other = false;
    std::uint32_t takeSeed = 26;
    std::string takeFile;
    TakeShape shape;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--flams" && i + 1 < argc) {
            shape.flamShare = std::atof(argv[++i]);
        } else if (arg == "--bars" && i + 1 < argc) {
            shape.bars = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--swing" && i + 1 < argc) {
            shape.swing = std::atof(argv[++i]);
        } else if (arg == "--seeds" && i + 1 < argc) {
            seeds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--check") {
            check = true;
        } else if (arg == "--take-seed" && i + 1 < argc) {
            takeSeed = static_cast<std::uint32_t>(std::atol(argv[++i]));
        } else if (arg == "--write-take" && i + 1 < argc) {
            takeFile = argv[++i];
        } else if (arg == "--other") {
            other = true;
        } else {
            for (const TakeSpec& t : kTakes) {
                spec = arg == t.name ? &t : spec;
            }
            if (spec == nullptr) {
                std::fprintf(stderr, "usage: feel --groove rock90|rock140|funk90|funk140|shuffle [--seeds N] "
                                     "[--check] [--other]\n");
                return 2;
            }
        }
    }
    if (spec == nullptr) {
        std::fprintf(stderr, "feel: --groove needs a take\n");
        return 2;
    }
    const Take take = playTake(*spec, shape, takeSeed);
    if (!takeFile.empty()) {
        const test::Bytes bytes = test::smf::fileOf(take.performance);
        test::writeFile(takeFile, std::string(bytes.begin(), bytes.end()));
    }
    Groove groove;
    GrooveLearning learning;
    if (!learnGroove(take.record, take.performance, spec->grid, groove, learning)) {
        std::fprintf(stderr, "feel: the take is not learned: %s\n", learning.refusal.c_str());
        return 1;
    }
    const int barSteps = barStepsOf(spec->grid);
    const double tickMs = 60000.0 / spec->tempo / kTicksPerQuarterNote;
    std::printf("%s: %d bars at %d BPM, learned (shared %.2f, drift %.2f ms, velocity memory %.2f, with timing "
                "%.2f), played %d times\n",
                spec->name, shape.bars, spec->tempo, groove.shared, groove.driftMs, groove.velocityMemory,
                groove.velocityTiming, seeds);
    for (const std::string& w : learning.warnings) {
        std::printf("      the learner warns: %s\n", w.c_str());
    }
    const Figures taken = measure(take.hits, barSteps, tickMs);
    Verdict verdict;
    if (other) {
        const auto score = otherScore(*spec);
        compareOther(taken, measure(playGroove(groove, *spec, *score, seeds), barSteps, tickMs), verdict);
    } else {
        compare(taken, measure(playGroove(groove, *spec, *take.score, seeds), barSteps, tickMs), verdict);
    }
    return check && !verdict.ok ? 1 : 0;
}

} // namespace tokka
