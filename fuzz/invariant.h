// What a fuzz target checks: a broken invariant stops the run at once,
// naming the target's subject (kInvariantSubject, which each target
// defines) and what broke.
#pragma once

#include <cstdio>
#include <string>

extern const char* const kInvariantSubject;

inline void require(bool holds, const std::string& what)
{
    if (!holds) {
        std::fprintf(stderr, "%s invariant broken: %s\n", kInvariantSubject, what.c_str());
        __builtin_trap();
    }
}
