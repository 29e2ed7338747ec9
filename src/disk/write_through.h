// Bytes written where no rename can go: through a descriptor the run was
// given, or into a fifo, socket or device through its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "disk/temps.h"

namespace tokka {

// Every byte to fd, at its offset; false with why on a failed write.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count, std::string& why);

// A fifo, socket or device named base in dirFd, opened without following a
// link; a fifo without a reader is waited for as any writer would, but an
// ending signal still ends the wait (wait.signal).
bool writeDevice(int dirFd, const std::string& base, const std::string& shownName, const std::uint8_t* bytes,
                 std::size_t count, Wait& wait, std::string& why);

// A descriptor as it was opened: a regular file at its offset, or appended,
// anything else a piece at a time without a wait a signal cannot end.
bool writeDescriptor(int fd, const std::uint8_t* bytes, std::size_t count, Wait& wait, std::string& why);

} // namespace tokka
