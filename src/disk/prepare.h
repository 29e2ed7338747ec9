// A replace prepared, changing nothing yet: how each output reaches its
// name (a descriptor, a device, or a rename), whether the run may replace
// what is there keeping what it has, and the order the names are taken in.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "disk/files.h"
#include "disk/target.h"

namespace tokka {

// Each output's way to its name decided, and the set's mark made of the renamed ones.
void prepareAll(Replace& r, const std::vector<OutputFile>& files, std::string& why);

// An existing regular file: whether this user may replace it, keeping what
// it has. One whose old bytes a set will hold under its temporary name is
// opened, which asks the same, to be locked at the commit.
bool mayReplace(Target& t, bool keepOpen, std::string& why);

// The old file under the output's name, opened to be locked.
int openOld(const Target& t);

bool sameFolder(const Target& a, const Target& b);

// The order the temporary names are taken in, alike in every run, so that
// two runs on the same set never wait for each other both.
std::array<std::size_t, kMaxOutputs> takingOrder(const Replace& r);

} // namespace tokka
