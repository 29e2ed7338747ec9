// Fails one system call that changes files, for the replace fuzz target.
#pragma once

namespace tokka::fuzz {

// From now on, the nth call (1 for the first) of this thread that changes
// files fails with error; 0 fails none and only counts.
void armSyscallFault(unsigned nth, int error);

// Stops failing calls; returns how many were counted since arming.
unsigned disarmSyscallFault();

} // namespace tokka::fuzz
