// Replacing a run's outputs on the disk, all or nothing; see replace.cpp.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "disk/files.h"
#include "disk/target.h"

namespace tokka {

// Writes every file or changes nothing: each name holds its new bytes
// afterwards, or, on failure, what it held before. False with the name that
// failed and why. The report tells of waits for another run as they come,
// and notes the other names of a replaced file.
bool replaceOnDisk(const std::vector<OutputFile>& files, ReplaceReport& report, std::string& failedName,
                   std::string& why);

} // namespace tokka
