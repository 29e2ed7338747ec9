// What the limbs of a take share, and its flams.
#include "groove/learn_limbs.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <numeric>
#include <string>

#include "groove/learn_groove.h"
#include "groove/measure.h"
#include "model/text.h"

namespace tokka {

namespace {

constexpr double kFlamSpreads = 3.5; // a note this many step spreads from its place is taken for a flam

std::vector<double> differenceOf(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> d(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        d[i] = a[i] - b[i];
    }
    return d;
}

// Each group's share in the part the groups share, so that the root of the
// product of two groups' shares comes as near as may be to how much of their
// step deviations the pair has in common: by least squares, one group at a
// time, each pair weighed by its steps. A group in no pair has the whole's.
std::array<double, kGroupCount> groupShares(const std::array<std::array<double, kGroupCount>, kGroupCount>& pair,
                                            const std::array<std::array<double, kGroupCount>, kGroupCount>& steps,
                                            double whole)
{
    std::array<double, kGroupCount> w{};
    w.fill(std::sqrt(whole));
    for (int round = 0; round < 100; ++round) {
        for (std::size_t g = 0; g < kGroupCount; ++g) {
            double above = 0;
            double below = 0;
            for (std::size_t h = 0; h < kGroupCount; ++h) {
                above += h != g ? steps[g][h] * pair[g][h] * w[h] : 0;
                below += h != g ? steps[g][h] * w[h] * w[h] : 0;
            }
            w[g] = below > 0 ? std::clamp(above / below, 0.0, 1.0) : w[g];
        }
    }
    std::array<double, kGroupCount> share{};
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        share[g] = w[g] * w[g];
    }
    return share;
}

// The deviations of groups a and b in the steps where both play, the first
// of each group's notes in a step.
void pairDeviations(const PlacedTake& t, std::size_t a, std::size_t b, std::vector<double>& x, std::vector<double>& y)
{
    std::size_t j = 0;
    for (std::size_t k = 0; k < t.placed.size(); k = j) {
        double da = NAN;
        double db = NAN;
        for (j = k; j < t.placed.size() && t.placed[j].step == t.placed[k].step; ++j) {
            const std::size_t g = t.groupOf(j);
            da = g == a && std::isnan(da) ? t.deviation[j] : da;
            db = g == b && std::isnan(db) ? t.deviation[j] : db;
        }
        if (!std::isnan(da) && !std::isnan(db)) {
            x.push_back(da);
            y.push_back(db);
        }
    }
}

// How much of a pair's deviations, the drift taken out, the two have in
// common, from the spread of their difference, in which the drift cancels.
// A flam, far off in the difference, is left out. False where too few
// steps, or too little spread, show it.
bool pairShare(const std::vector<double>& x, const std::vector<double>& y, double drift, double tickMs, double& share)
{
    const std::vector<double> apart = differenceOf(x, y);
    const double reach = 4 * robustSpreadOf(apart, tickMs);
    const double middle = meanOf(apart);
    std::vector<double> keptX;
    std::vector<double> keptY;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::abs(apart[i] - middle) <= reach) {
            keptX.push_back(x[i]);
            keptY.push_back(y[i]);
        }
    }
    const double ownA = varianceOf(keptX) - drift;
    const double ownB = varianceOf(keptY) - drift;
    if (keptX.size() < static_cast<std::size_t>(kLeastNotes) || ownA <= 0 || ownB <= 0) {
        return false;
    }
    const double common = (ownA + ownB - varianceOf(differenceOf(keptX, keptY))) / 2;
    share = common / std::sqrt(ownA * ownB);
    return true;
}

// The steps where groups meet, each with its place, its groups and how far
// apart its groups' first notes sound.
struct MeetingStep {
    std::uint8_t groups;
    std::array<double, kGroupCount> off; // each group's first note from its place, the take's sitting left out, ms
};

// Where the take sat about a note's step: the median deviation of the
// notes of the steps around it, its own step's left out. The drift moves
// every group of a step alike; this takes it out before a step's groups are
// weighed against one another.
constexpr std::int64_t kAroundSteps = 8;

double aroundOf(const PlacedTake& t, std::size_t from, std::size_t to, std::size_t& low, std::size_t& high)
{
    const std::int64_t step = t.placed[from].step;
    while (t.placed[low].step < step - kAroundSteps) {
        ++low;
    }
    while (high < t.placed.size() && t.placed[high].step <= step + kAroundSteps) {
        ++high;
    }
    std::vector<double> around;
    for (std::size_t i = low; i < high; ++i) {
        if (i < from || i >= to) {
            around.push_back(t.deviation[i]);
        }
    }
    if (around.empty()) {
        return 0;
    }
    std::nth_element(around.begin(), around.begin() + static_cast<std::ptrdiff_t>(around.size() / 2), around.end());
    return around[around.size() / 2];
}

std::vector<MeetingStep> meetingSteps(const PlacedTake& t)
{
    std::vector<MeetingStep> steps;
    std::size_t j = 0;
    std::size_t low = 0;
    std::size_t high = 0;
    for (std::size_t k = 0; k < t.placed.size(); k = j) {
        j = k;
        while (j < t.placed.size() && t.placed[j].step == t.placed[k].step) {
            ++j;
        }
        const double around = aroundOf(t, k, j, low, high);
        MeetingStep m{0, {NAN, NAN, NAN}};
        for (std::size_t i = k; i < j; ++i) {
            const std::size_t g = t.groupOf(i);
            m.off[g] = std::isnan(m.off[g]) ? t.deviation[i] - around : m.off[g];
            m.groups = static_cast<std::uint8_t>(m.groups | 1u << g);
        }
        if (std::bitset<kGroupCount>(m.groups).count() > 1) {
            steps.push_back(m);
        }
    }
    return steps;
}

// The share of a group's flams a take shows beyond kFlamSpreads of its
// step spread, flams of flamMs on a spread of sd.
double flamsHeard(double flamMs, double sd)
{
    const double z = kFlamSpreads * sd;
    return 0.5 * std::erfc((z - flamMs) / (sd * std::sqrt(2.0))) +
           0.5 * std::erfc((z + flamMs) / (sd * std::sqrt(2.0)));
}

// Each group's step spread, from its notes where groups meet: the places'
// means and the take's sitting left out; 0 where too few show it. And how
// many steps it meets others in.
void meetingSpreads(const std::vector<MeetingStep>& steps, double tickMs, std::array<double, kGroupCount>& sd,
                    std::array<double, kGroupCount>& meets)
{
    std::array<std::vector<double>, kGroupCount> offs;
    for (const MeetingStep& m : steps) {
        for (std::size_t g = 0; g < kGroupCount; ++g) {
            if (((m.groups >> g) & 1) != 0) {
                offs[g].push_back(m.off[g]);
            }
        }
    }
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        meets[g] = static_cast<double>(offs[g].size());
        sd[g] = offs[g].size() >= static_cast<std::size_t>(kLeastNotes) ? robustSpreadOf(offs[g], tickMs) : 0;
    }
}

std::string flamsNote(const Groove& groove)
{
    return "flams: " + decimals(100 * groove.flamShare, 1) + "% of the steps where groups meet, one group " +
           decimals(groove.flamMs, 1) + " ms from the others: the kick group's in " +
           decimals(100 * groove.flamBy[kKickGroup], 1) + "% of its steps, the snare's in " +
           decimals(100 * groove.flamBy[kSnareGroup], 1) + "%, the cymbals' in " +
           decimals(100 * groove.flamBy[kCymbalGroup], 1) + "%";
}

} // namespace

// Stage 5: the part of a step's deviation the groups share, over every
// pair, and each group's share in it.
void learnShared(const PlacedTake& t, Groove& groove, const Groove& builtIn, GrooveLearning& learning)
{
    const double drift = groove.driftMs * groove.driftMs;
    double sharedSum = 0;
    double sharedWeight = 0;
    std::array<std::array<double, kGroupCount>, kGroupCount> pairShared{}; // by pair
    std::array<std::array<double, kGroupCount>, kGroupCount> pairSteps{};
    for (std::size_t a = 0; a < kGroupCount; ++a) {
        for (std::size_t b = a + 1; b < kGroupCount; ++b) {
            std::vector<double> x;
            std::vector<double> y;
            pairDeviations(t, a, b, x, y);
            double together = 0;
            if (pairShare(x, y, drift, t.tickMs, together)) {
                sharedSum += static_cast<double>(x.size()) * together;
                sharedWeight += static_cast<double>(x.size());
                pairShared[a][b] = pairShared[b][a] = together;
                pairSteps[a][b] = pairSteps[b][a] = static_cast<double>(x.size());
            }
        }
    }
    if (sharedWeight < kLeastSharedSteps) {
        groove.shared = builtIn.shared;
        groove.groupShared = builtIn.groupShared;
        learning.warnings.push_back("the part the limbs share cannot be measured on " +
                                    counted(static_cast<int>(meetingSteps(t).size()), "step") + " where groups meet (" +
                                    std::to_string(kLeastSharedSteps) + " at least): the built-in feel's is taken");
        return;
    }
    groove.shared = std::clamp(sharedSum / sharedWeight, 0.0, 1.0);
    groove.groupShared = groupShares(pairShared, pairSteps, groove.shared);
}

// Stage 5b: flams. Where groups meet, a group whose note lies beyond
// kFlamSpreads of its place's step spread, the take's sitting at the time
// left out, while the others keep within theirs, sounds apart: a flam. Each
// group's share is counted on its own, a drummer's flams are of one hand
// more than the others, and raised by what such a flam leaves within the
// bound. The robust spreads of the places leave the flams out.
void learnFlams(const PlacedTake& t, Groove& groove, GrooveLearning& learning)
{
    const std::vector<MeetingStep> steps = meetingSteps(t);
    groove.flamShare = 0;
    groove.flamMs = 0;
    groove.flamBy = {};
    if (static_cast<int>(steps.size()) < kLeastSharedSteps) {
        return;
    }
    std::array<double, kGroupCount> sd{};
    std::array<double, kGroupCount> meets{};
    meetingSpreads(steps, t.tickMs, sd, meets);
    std::array<std::vector<double>, kGroupCount> apart; // each flam's distance from its place
    for (const MeetingStep& m : steps) {
        int out = 0;
        std::size_t flammed = 0;
        for (std::size_t g = 0; g < kGroupCount; ++g) {
            if (((m.groups >> g) & 1) != 0 && sd[g] > 0 && std::abs(m.off[g]) > kFlamSpreads * sd[g]) {
                ++out;
                flammed = g;
            }
        }
        if (out == 1) {
            apart[flammed].push_back(std::abs(m.off[flammed]));
        }
    }
    std::vector<double> all;
    for (const auto& a : apart) {
        all.insert(all.end(), a.begin(), a.end());
    }
    if (all.empty()) {
        return;
    }
    groove.flamMs = meanOf(all);
    double flammed = 0;
    for (std::size_t g = 0; g < kGroupCount; ++g) {
        if (apart[g].empty() || meets[g] == 0) {
            continue;
        }
        const double heard = flamsHeard(groove.flamMs, sd[g]);
        groove.flamBy[g] =
            std::clamp(static_cast<double>(apart[g].size()) / meets[g] / std::max(heard, 0.25), 0.0, 1.0);
        flammed += groove.flamBy[g] * meets[g];
    }
    groove.flamShare = std::min(1.0, flammed / static_cast<double>(steps.size()));
    learning.notes.push_back(flamsNote(groove));
}

double varianceOf(const std::vector<double>& a)
{
    const double m = meanOf(a);
    const double sum =
        std::accumulate(a.begin(), a.end(), 0.0, [m](double s, double v) { return s + (v - m) * (v - m); });
    return a.size() > 1 ? sum / static_cast<double>(a.size()) : 0;
}

} // namespace tokka
