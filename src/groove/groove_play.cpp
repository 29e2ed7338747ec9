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
#include <cmath>

#include "groove/drift.h"

namespace tokka {

namespace {

// A place of a bar of another length is taken from the start of the groove's.
std::size_t placeIn(const std::vector<GrooveCell>& cells, int place)
{
    return static_cast<std::size_t>(place) % cells.size();
}

} // namespace

double normalDraw(RandomSource& rng)
{
    static const double kScale = std::sqrt(3.0) / 32768.0;
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        sum += nextRandom(rng) - 16383.5;
    }
    return sum * kScale;
}

std::string gridMismatch(const Groove& groove, Grid grid)
{
    if (groove.grid == grid) {
        return "";
    }
    return groove.grid == Grid::Shuffle ? "the groove is of the shuffle grid, and the take is on straight sixteenths"
                                        : "the groove is of straight sixteenths, and the take is on the shuffle grid";
}

GroovePlay prepareGroove(const Groove& groove)
{
    GroovePlay play;
    play.groove = &groove;
    const double drift = groove.driftMs * groove.driftMs;
    double spreads = 0;
    int cells = 0;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        for (const GrooveCell& c : groove.timing[g]) {
            play.stepSpread[g].push_back(std::sqrt(std::max(0.0, c.spread * c.spread - drift)));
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
    }
    double velocity = 0;
    int voices = 0;
    for (const auto& byPlace : groove.velocity) {
        for (const GrooveCell& c : byPlace) {
            velocity += c.notes > 0 ? c.spread : 0;
            voices += c.notes > 0 ? 1 : 0;
        }
    }
    play.pooledVelocitySpread = voices > 0 ? velocity / voices : 0;
    return play;
}

namespace {

// A flam: in a step where groups meet, one of them, drawn, sounds apart
// from the others, on a side drawn. Two values every step, where the
// groove has flams at all.
void flamStep(const Groove& groove, std::uint8_t groups, RandomSource& rng, GrooveStep& step)
{
    const int whether = nextRandom(rng);
    const int which = nextRandom(rng);
    int playing = 0;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        playing += (groups >> g & 1u) != 0 ? 1 : 0;
    }
    if (playing < 2 || whether >= groove.flamShare * 32768) {
        return;
    }
    int n = which % playing;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        if ((groups >> g & 1u) != 0 && n-- == 0) {
            step.offsetMs[g] += (which / playing) % 2 == 0 ? groove.flamMs : -groove.flamMs;
        }
    }
}

} // namespace

std::string unseenPlacesText(const UnseenPlaces& unseen)
{
    std::string text;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        std::string places;
        for (std::size_t p = 0; p < unseen[g].size(); ++p) {
            places += unseen[g][p] ? (places.empty() ? "" : ", ") + std::to_string(p) : "";
        }
        if (!places.empty()) {
            text += (text.empty() ? "" : "; ") + std::string(kGrooveGroupNames[g]) + " group at " + places;
        }
    }
    return text.empty() ? text
                        : "the take plays places the groove's take never did, played at the mean of their metrical "
                          "level: " +
                              text;
}

Groove scaledGroove(const Groove& groove, const FeelAmount& amount)
{
    Groove g = groove;
    for (auto& cells : g.timing) {
        for (GrooveCell& c : cells) {
            c.mean *= amount.timing;
            c.spread *= amount.timing;
        }
    }
    for (auto& cells : g.velocity) {
        for (GrooveCell& c : cells) {
            c.mean *= amount.velocity;
            c.spread *= amount.velocity;
        }
    }
    g.driftMs *= amount.timing;
    g.ghostMs *= amount.timing;
    g.flamMs *= amount.timing;
    return g;
}

GrooveStep playGrooveStep(const GroovePlay& play, const GrooveStepIn& in, double driftMs, RandomSource& rng,
                          VelocityMemory& memory)
{
    const Groove& groove = *play.groove;
    GrooveStep step;
    const double shared = normalDraw(rng);
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        const double own = normalDraw(rng);
        const std::size_t p = placeIn(groove.timing[g], in.place);
        const double deviation = play.stepSpread[g][p] * (play.sharedWeight[g] * shared + play.ownWeight[g] * own);
        step.offsetMs[g] = groove.timing[g][p].mean + deviation;
        const double spread = groove.timing[g][p].spread;
        step.deviation[g] = spread > 0 ? (deviation + driftMs) / spread : 0;
    }
    if ((in.ghosts >> kSnareGroup & 1u) != 0) {
        step.offsetMs[kSnareGroup] += groove.ghostMs;
    }
    if (groove.flamShare > 0) {
        flamStep(groove, in.groups, rng, step);
    }
    for (std::size_t v = 0; v < kVoiceCount; ++v) {
        const double z = normalDraw(rng);
        if ((static_cast<unsigned>(in.sounding) >> v & 1u) == 0) {
            continue;
        }
        const double keep = play.ownMemory[v];
        memory.own[v] = keep * memory.own[v] + std::sqrt(1 - keep * keep) * z;
        const GrooveCell& c = groove.velocity[v][placeIn(groove.velocity[v], in.place)];
        const double timing = step.deviation[groupOf(static_cast<Voice>(v))];
        const double rho = std::clamp(groove.voices[v].timing, -0.95, 0.95);
        step.velocityBy[v] = c.mean + c.spread * (rho * timing + play.ownVelocity[v] * memory.own[v]);
    }
    return step;
}

double grooveDriftTicks(const Groove& groove, double ticksPerMs, std::int64_t steps)
{
    const double heard = 1 - driftMeanShare(steps);
    return heard > 0 ? groove.driftMs * ticksPerMs / std::sqrt(heard) : 0;
}

std::uint8_t grooveOffsetTicks(double offsetMs, double ticksPerMs, int headroom, int highestTick)
{
    return static_cast<std::uint8_t>(
        std::clamp(std::lround(headroom + offsetMs * ticksPerMs), 0L, static_cast<long>(highestTick)));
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
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        for (std::size_t p = 0; p < play.stepSpread[g].size(); ++p) {
            const double mean = play.groove->timing[g][p].mean;
            const double ghost = g == kSnareGroup ? std::max(0.0, play.groove->ghostMs) : 0;
            lowestMs = std::min(lowestMs, mean - 3.5 * play.stepSpread[g][p]);
            highestMs = std::max(highestMs, mean + ghost + 3.5 * play.stepSpread[g][p]);
        }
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
