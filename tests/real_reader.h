// Checks a produced file with an independent MIDI reader, inside a test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "support.h"

namespace tokka::test {

// The real reader must accept the file and see exactly what the project's own
// strict reader sees. Without the reader the test says so and is skipped; under CI it fails.
inline void expectRealReaderAgrees(const std::string& path)
{
    std::string error;
    const auto ours = readMidi(readBytes(path), error);
    ASSERT_TRUE(ours.has_value()) << path << ": " << error;
    std::string listing;
    std::string why;
    switch (realReaderListing(path, listing, why)) {
    case RealReader::Missing:
        if (std::getenv("CI") != nullptr) {
            FAIL() << "the real MIDI reader is missing under CI: " << why;
        }
        GTEST_SKIP() << "real MIDI reader check skipped: " << why;
    case RealReader::Failed:
        FAIL() << "mido refused " << path << ": " << why;
    case RealReader::Agrees:
        EXPECT_EQ(listing, listingOf(*ours)) << path;
    }
}

} // namespace tokka::test
