// Group coincidence blending: pairs scaled so that they sum to the larger,
// and pairs that meet sounding together at their common offset.
#include <gtest/gtest.h>

#include "groove/blend.h"

namespace tokka {
namespace {

// Checks blendGroups first on fixed examples and then on a sweep of pairs. The call rewrites the
// offsets in place and returns the offset where a pair meets, or 0, so the tests look at both
// results of one call. The table varies which groups play; the sweep keeps to kick and snare and
// tests the arithmetic.
TEST(BlendGroups, TableOfPairs)
{
    // An unequal pair is scaled by larger / sum and cut to whole numbers: 12 and 30 give 12*30/42
    // = 8 and 30*30/42 = 21. A pair that meets has both offsets set to 0 and its common offset
    // returned instead.
    const struct {
        const char* name;
        GroupsPlaying playing;
        GroupOffsets in;
        GroupOffsets out;
        int common; // 0: the groups do not meet
    } cases[] = {
        {"equal pair", {true, true, false}, {18, 18, 5}, {0, 0, 5}, 18},
        {"different pair", {true, true, false}, {12, 30, 5}, {8, 21, 5}, 0},
        {"3 and 2 meet at 1", {true, true, false}, {3, 2, 0}, {0, 0, 0}, 1},
        {"4 and 5 meet at 2", {true, true, false}, {4, 5, 0}, {0, 0, 0}, 2},
        {"118 and 119 meet at 59", {true, true, false}, {118, 119, 0}, {0, 0, 0}, 59},
        {"cymbal and snare", {false, true, true}, {3, 10, 40}, {3, 8, 32}, 0},
        {"kick and cymbal equal", {true, false, true}, {20, 9, 20}, {0, 9, 0}, 20},
        {"a zero offset leaves the pair", {true, true, false}, {0, 30, 0}, {0, 30, 0}, 0},
        {"all three", {true, true, true}, {10, 40, 7}, {8, 32, 0}, 0},
        {"all three, pair zero", {true, true, true}, {0, 0, 7}, {0, 0, 7}, 0},
        {"all three, pair equal", {true, true, true}, {25, 25, 9}, {0, 0, 0}, 25},
        {"all three, one zero", {true, true, true}, {0, 30, 9}, {0, 30, 0}, 0},
        {"only one group", {true, false, false}, {18, 18, 18}, {18, 18, 18}, 0},
        {"no group", {false, false, false}, {7, 7, 7}, {7, 7, 7}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, since blendGroups changes its argument and the row is const.
        GroupOffsets offsets = c.in;
        EXPECT_EQ(blendGroups(offsets, c.playing), c.common);
        EXPECT_EQ(offsets, c.out);
    }
}

TEST(BlendGroups, OnlyPairsOfTheForm2kAnd2kPlus1Meet)
{
    for (int u = 0; u <= 119; ++u) {
        for (int v = 0; v <= 119; ++v) {
            GroupOffsets t = {u, v, 0};
            const int common = blendGroups(t, {true, true, false});
            const int larger = u > v ? u : v;
            const int smaller = u > v ? v : u;
            // 2k and 2k+1 both scale to k: 4*5/9 and 5*5/9 are each cut to 2. The bound of 2
            // leaves out 0 and 1, which would meet at 0.
            const bool meet = (u == v && u != 0) || (smaller >= 2 && smaller % 2 == 0 && larger == smaller + 1);
            ASSERT_EQ(common != 0, meet) << u << "," << v;
            if (!meet && u + v != 0) {
                const int sum = t[kKickGroup] + t[kSnareGroup];
                // Cutting two fractions loses at most one in all: 12 and 30 give 8 + 21 = 29.
                ASSERT_TRUE(sum == larger || sum == larger - 1) << u << "," << v;
                ASSERT_GE(u > v ? t[kKickGroup] : t[kSnareGroup], u > v ? t[kSnareGroup] : t[kKickGroup])
                    << u << "," << v;
            }
        }
    }
}

} // namespace
} // namespace tokka
