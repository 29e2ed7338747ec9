// Outputs that would bury another file: one the same file as the input, or
// as an output named before it, by any spelling or link.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "disk/files.h"
#include "input/scan.h"
#include "model/text.h"

namespace tokka {

// A name as it is opened, and as the messages show it.
struct NamedFile {
    std::string name;
    std::string shown;
};

// Why outputs[i] is refused before anything is written; empty where it is
// not. outputWord names an output ("output file"), inputWhat the input ("the
// pattern file").
inline std::string outputClash(const FileAccess& files, const std::vector<NamedFile>& outputs, std::size_t i,
                               const NamedFile& input, const char* outputWord, const char* inputWhat)
{
    const NamedFile& output = outputs[i];
    if (files.sameFile(output.name, input.name)) {
        return std::string(outputWord) + " " + quoted(output.shown) + " is " + inputWhat + " " + quoted(input.shown) +
               "; it is left untouched";
    }
    for (std::size_t j = 0; j < i; ++j) {
        if (files.sameFile(output.name, outputs[j].name)) {
            return std::string(outputWord) + " " + quoted(output.shown) + " is the same file as the output " +
                   quoted(outputs[j].shown) + "; each output needs a file of its own";
        }
    }
    return "";
}

} // namespace tokka
