// Playing a groove.
//
// A group's time at a step is its place's mean, a deviation of the step and
// the drift, which moves the step's start. The deviation's spread is what
// the place's spread leaves beside the drift; of it, the groove's shared
// part is one draw for every group of the step. A voice's velocity is the
// level's, the place's offset, and a deviation of its place's spread: a
// part that follows the timing of its group, as loud notes come early, and
// a part with the memory that leaves the take's lag-1.
#include "groove/groove_play.h"

#include <algorithm>
#include <bitset>
#include <cmath>

#include "groove/drift.h"
#include "model/text.h"
#include "model/units.h"

namespace tokka {

double normalDraw(GrooveRandom& rng)
{
    // Each value of the generator serves two draws, each the sum of four of its bytes.
    static const double kScale = std::sqrt(3.0) / 256.0;
    std::uint32_t bytes = 0;
    if (rng.spare) {
        bytes = static_cast<std::uint32_t>(rng.held >> 32);
        rng.spare = false;
    } else {
        rng.held = nextGrooveBits(rng);
        bytes = static_cast<std::uint32_t>(rng.held);
        rng.spare = true;
    }
    const std::uint32_t pairs = (bytes & 0x00FF00FFu) + (bytes >> 8 & 0x00FF00FFu);
    const std::uint32_t sum = (pairs & 0xFFFFu) + (pairs >> 16);
    return (static_cast<double>(sum) - 2 * 255.0) * kScale;
}

void skipDraws(GrooveRandom& rng, int draws)
{
    for (int i = 0; i < draws; ++i) {
        if (rng.spare) {
            rng.spare = false;
        } else {
            rng.held = nextGrooveBits(rng);
            rng.spare = true;
        }
    }
}

std::size_t flamGroupOf(const std::array<double, kGroupCount>& flamBy, std::uint8_t groups, double u)
{
    if (std::bitset<kGroupCount>(groups).count() < 2) {
        return kGroupCount;
    }
    double below = u;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        below -= ((groups >> g) & 1) != 0 ? flamBy[g] : 0;
        if (below < 0) {
            return g;
        }
    }
    return kGroupCount;
}

std::string gridMismatch(const Groove& groove, Grid grid)
{
    if (groove.grid == grid) {
        return "";
    }
    return groove.grid == Grid::Shuffle ? "the groove is of the shuffle grid, and the take is on straight sixteenths"
                                        : "the groove is of straight sixteenths, and the take is on the shuffle grid";
}

namespace {

// The mean velocity spread of the places the voices played: a key no voice stands for takes it.
double pooledVelocitySpreadOf(const Groove& groove)
{
    double velocity = 0;
    int voices = 0;
    for (const auto& byPlace : groove.velocity) {
        for (const GrooveCell& c : byPlace) {
            velocity += c.notes > 0 ? c.spread : 0;
            voices += c.notes > 0 ? 1 : 0;
        }
    }
    return voices > 0 ? velocity / voices : 0;
}

} // namespace

GroovePlay prepareGroove(const Groove& groove)
{
    GroovePlay play;
    play.groove = &groove;
    const double drift = groove.driftMs * groove.driftMs;
    // Of each place of a bar, the spread the drift leaves.
    const auto stepSpreads = [drift](const auto& timing) {
        std::array<std::vector<double>, kGroupCount> spread;
        for (std::size_t g = 0; g < kGroupCount; ++g) {
            for (const GrooveCell& c : timing[g]) {
                spread[g].push_back(std::sqrt(std::max(0.0, c.spread * c.spread - drift)));
            }
        }
        return spread;
    };
    play.stepSpread = stepSpreads(groove.timing);
    for (const GrooveMeter& m : groove.meters) {
        play.meterSpread.push_back(stepSpreads(m.timing));
    }
    double spreads = 0;
    int cells = 0;
    for (const auto& byPlace : groove.timing) {
        for (const GrooveCell& c : byPlace) {
            spreads += c.spread * c.spread;
            ++cells;
        }
    }
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        play.sharedWeight[g] = std::sqrt(groove.groupShared[g]);
        play.ownWeight[g] = std::sqrt(1 - groove.groupShared[g]);
    }
    // The timing's own memory, which the coupled part of a velocity brings with it.
    const double driftShare = cells > 0 && spreads > 0 ? std::min(1.0, drift * cells / spreads) : 0;
    const double timingMemory = driftShare * driftCorrelation(2);
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        const double rho = std::clamp(groove.voices[v].timing, -0.95, 0.95);
        play.ownVelocity[v] = std::sqrt(1 - rho * rho);
        play.ownMemory[v] =
            std::clamp((groove.voices[v].memory - rho * rho * timingMemory) / (1 - rho * rho), -0.95, 0.95);
        play.ownFresh[v] = std::sqrt(1 - play.ownMemory[v] * play.ownMemory[v]);
        play.coupling[v] = rho;
    }
    play.pooledVelocitySpread = pooledVelocitySpreadOf(groove);
    return play;
}

namespace {

// A flam: in a step where groups meet, one of them, drawn, sounds apart
// from the others, on a side drawn. One value every step, where the
// groove has flams at all.
void flamStep(const Groove& groove, std::uint8_t groups, GrooveRandom& rng, GrooveStep& step)
{
    const std::uint64_t bits = nextGrooveBits(rng);
    const std::size_t g = flamGroupOf(groove.flamBy, groups, static_cast<double>(bits & 0xFFFFFFFFu) / 4294967296.0);
    if (g < kGroupCount) {
        step.offsetMs[g] += (bits >> 32 & 1u) == 0 ? groove.flamMs : -groove.flamMs;
    }
}

} // namespace

namespace {

std::string groupPlacesText(const GroupPlaces& places)
{
    std::string text;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        std::string list;
        for (std::size_t p = 0; p < places[g].size(); ++p) {
            list += places[g][p] ? (list.empty() ? "" : ", ") + std::to_string(p) : "";
        }
        if (!list.empty()) {
            text += (text.empty() ? "" : "; ") + std::string(kGrooveGroupNames[g]) + " group at " + list;
        }
    }
    return text;
}

} // namespace

std::string unseenPlacesText(const Groove& groove, const UnseenPlaces& unseen)
{
    std::string text = groupPlacesText(unseen.bar);
    for (std::size_t m = 0; m < unseen.meters.size() && m < groove.meters.size(); ++m) {
        if (const std::string places = groupPlacesText(unseen.meters[m]); !places.empty()) {
            text += (text.empty() ? "in bars of " : "; in bars of ") + std::to_string(groove.meters[m].barSteps) +
                    " steps (" + places + ")";
        }
    }
    return text.empty() ? text
                        : "the take plays places the groove's take never did, played at the mean of their metrical "
                          "level: " +
                              text;
}

std::string unlearnedBarsText(const Groove& groove, const UnseenPlaces& unseen)
{
    if (unseen.unlearnedBars.empty()) {
        return "";
    }
    return "the groove learned no bars of " + listed(unseen.unlearnedBars, "or") +
           " steps, which the take plays: they are played by its bar of " + std::to_string(groove.barSteps) +
           " steps from its start";
}

std::string unseenLines(const Groove* groove, const UnseenPlaces& unseen)
{
    std::string lines;
    if (groove != nullptr) {
        for (const std::string& line : {unlearnedBarsText(*groove, unseen), unseenPlacesText(*groove, unseen)}) {
            lines += line.empty() ? "" : "tokka: --groove: " + line + "\n";
        }
    }
    return lines;
}

int meterOfBar(const Groove& groove, int barSteps)
{
    return groove.meters.empty() || barSteps == groove.barSteps ? -1 : meterOf(groove, barSteps);
}

void noteUnseen(const Groove& groove, int barSteps, int place, std::uint8_t groups, UnseenPlaces& unseen)
{
    const int m = meterOfBar(groove, barSteps);
    if (m < 0 && barSteps != groove.barSteps && barSteps > 0 &&
        std::find(unseen.unlearnedBars.begin(), unseen.unlearnedBars.end(), barSteps) == unseen.unlearnedBars.end()) {
        unseen.unlearnedBars.push_back(barSteps);
    }
    const auto& timing = timingOfMeter(groove, m);
    if (m >= 0 && unseen.meters.size() < groove.meters.size()) {
        unseen.meters.resize(groove.meters.size());
    }
    GroupPlaces* places = m < 0 ? &unseen.bar : &unseen.meters[static_cast<std::size_t>(m)];
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        const std::size_t at = static_cast<std::size_t>(place) % timing[g].size();
        if (((groups >> g) & 1) != 0 && timing[g][at].notes == 0) {
            (*places)[g].set(at);
        }
    }
}

Groove scaledGroove(const Groove& groove, const FeelAmount& amount)
{
    Groove g = groove;
    const auto scale = [](auto& byWho, double by) {
        for (auto& cells : byWho) {
            for (GrooveCell& c : cells) {
                c.mean *= by;
                c.spread *= by;
            }
        }
    };
    scale(g.timing, amount.timing);
    scale(g.velocity, amount.velocity);
    for (GrooveMeter& m : g.meters) {
        scale(m.timing, amount.timing);
        scale(m.velocity, amount.velocity);
    }
    g.driftMs *= amount.timing;
    g.ghostMs *= amount.timing;
    g.flamMs *= amount.timing;
    return g;
}

GrooveStep playGrooveStep(const GroovePlay& play, const GrooveStepIn& in, double driftMs, GrooveRandom& rng,
                          VelocityMemory& memory)
{
    GrooveStep step;
    playGrooveStep(play, in, driftMs, rng, memory, step);
    return step;
}

void playGrooveStep(const GroovePlay& play, const GrooveStepIn& in, double driftMs, GrooveRandom& rng,
                    VelocityMemory& memory, GrooveStep& step)
{
    const Groove& groove = *play.groove;
    step = GrooveStep{};
    // A bar the groove has no meter for is played by the groove's own bar; a
    // place of a longer bar is taken from its start.
    const int m = meterOfBar(groove, in.barSteps);
    const auto& timing = timingOfMeter(groove, m);
    const auto& velocity = velocityOfMeter(groove, m);
    const auto& spread = m < 0 ? play.stepSpread : play.meterSpread[static_cast<std::size_t>(m)];
    const std::size_t bar = timing[0].size();
    const auto at = static_cast<std::size_t>(in.place) < bar ? static_cast<std::size_t>(in.place)
                                                             : static_cast<std::size_t>(in.place) % bar;
    if (in.groups == 0 && in.sounding == 0) {
        // Nothing sounds: the draws are spent all the same, so that the
        // steps after stay as they were; the times are the places'.
        skipDraws(rng, 1 + kGroupCount);
        for (std::size_t g = 0; g < kGroupCount; ++g) {
            step.offsetMs[g] = timing[g][at].mean;
        }
        if (groove.flamShare > 0) {
            nextGrooveBits(rng);
        }
        return;
    }
    const double shared = normalDraw(rng);
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        const double own = normalDraw(rng);
        const GrooveCell& c = timing[g][at];
        const double deviation = spread[g][at] * (play.sharedWeight[g] * shared + play.ownWeight[g] * own);
        step.offsetMs[g] = c.mean + deviation;
        step.deviation[g] = c.spread > 0 ? (deviation + driftMs) / c.spread : 0;
    }
    if ((in.ghosts >> kSnareGroup & 1u) != 0) {
        step.offsetMs[kSnareGroup] += groove.ghostMs;
    }
    if (groove.flamShare > 0) {
        flamStep(groove, in.groups, rng, step);
    }
    for (unsigned sounding = in.sounding; sounding != 0; sounding &= sounding - 1) {
        const auto v = static_cast<std::size_t>(__builtin_ctz(sounding));
        memory.own[v] = play.ownMemory[v] * memory.own[v] + play.ownFresh[v] * normalDraw(memory.rng);
        const GrooveCell& c = velocity[v][at];
        const double timingBy = step.deviation[kGroupOfVoice[v]];
        step.velocityBy[v] = c.mean + c.spread * (play.coupling[v] * timingBy + play.ownVelocity[v] * memory.own[v]);
    }
}

double grooveDriftTicks(const Groove& groove, double ticksPerMs, std::int64_t steps)
{
    const double heard = 1 - driftMeanShare(steps);
    return heard > 0 ? groove.driftMs * ticksPerMs / std::sqrt(heard) : 0;
}

std::int32_t grooveShift(int headroom, double driftedTicks, std::int64_t sounding)
{
    if (sounding == 0) {
        return 0; // no note to move back: the take lasts its steps
    }
    const long driftMean = std::lround(driftedTicks / static_cast<double>(sounding));
    return static_cast<std::int32_t>(std::max(0L, headroom + driftMean));
}

void grooveReach(const GroovePlay& play, double& lowestMs, double& highestMs)
{
    // 3.5 spreads: as far as a draw goes.
    lowestMs = 0;
    highestMs = 0;
    const auto reach = [&](const auto& timing, const auto& spread) {
        for (std::size_t g = 0; g < kGroupCount; ++g) {
            for (std::size_t p = 0; p < spread[g].size(); ++p) {
                const double mean = timing[g][p].mean;
                const double ghost = g == kSnareGroup ? std::max(0.0, play.groove->ghostMs) : 0;
                lowestMs = std::min(lowestMs, mean - 3.5 * spread[g][p]);
                highestMs = std::max(highestMs, mean + ghost + 3.5 * spread[g][p]);
            }
        }
    };
    reach(play.groove->timing, play.stepSpread);
    for (std::size_t m = 0; m < play.meterSpread.size(); ++m) {
        reach(play.groove->meters[m].timing, play.meterSpread[m]);
    }
}

int grooveHeadroom(const GroovePlay& play, double ticksPerMs, int highestTick)
{
    double lowestMs = 0;
    double highestMs = 0;
    grooveReach(play, lowestMs, highestMs);
    const double wantedBelow = std::max(0.0, -lowestMs * ticksPerMs);
    const double roomAbove = highestTick - highestMs * ticksPerMs;
    // Where both ends cannot be cleared, the reach sits in the middle.
    return static_cast<int>(std::ceil(std::max(0.0, std::min(wantedBelow, (wantedBelow + roomAbove) / 2))));
}

} // namespace tokka
