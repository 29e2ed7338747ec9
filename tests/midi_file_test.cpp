#include <gtest/gtest.h>
#include "midi/smf.h"
TEST(X, Y) { tokka::ByteBuffer b; tokka::writeFileHead(b, 120); EXPECT_EQ(b.bytes.size(), 57u); }
