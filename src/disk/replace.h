// Replacing a run's outputs on the disk, all or nothing; see replace.cpp.
#pragma once

#include <string>
#include <vector>

#include "disk/files.h"

namespace tokka {

// Writes every file or changes nothing: each name holds its new bytes
// afterwards, or, on failure, what it held before. False with the name that
// failed and why.
bool replaceOnDisk(const std::vector<OutputFile>& files, std::string& failedName, std::string& why);

} // namespace tokka
