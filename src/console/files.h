// Access to the files the tool reads and writes, passed in so that the
// dialogue and the passes run as well on an in-memory set of files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tokka {

struct FileAccess {
    // Reads the whole file; false with a reason when it cannot be opened or read.
    std::function<bool(const std::string& name, std::string& text, std::string& why)> readText;
    // Creates or replaces the file with exactly these bytes, or leaves it as it was.
    std::function<bool(const std::string& name, const std::uint8_t* bytes, std::size_t count, std::string& why)>
        replaceFile;
    // Whether two names are the same name or name the same existing file.
    std::function<bool(const std::string& a, const std::string& b)> sameFile;
};

// The real file system. Replacing a regular file goes through a temporary file
// in the same directory and a rename, so a failed write destroys nothing.
FileAccess diskFileAccess();

} // namespace tokka
