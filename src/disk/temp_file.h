// An output's temporary file: written whole, with what the old file had
// (owner, group, mode, ACL and extended attributes) and this tool's mark,
// flushed, and only then given its name beside the output, which is the
// output's lock as well. Where the file system cannot make a file without a
// name, the name is taken first and the file written under it.
#pragma once

#include <string>
#include <vector>

#include "disk/target.h"
#include "disk/temps.h"

namespace tokka {

// Whether the run may keep the old file's owner and group on a new one: the
// owner only root can give, a group only its members or root. False with
// why, before anything changes, where they could not be kept.
bool mayKeepOwner(const Target& t, std::string& why);

// The file made and written without a name where the file system allows.
bool writeAnonymousTemp(Target& t, const TempMark& mark, std::string& why);

// The temporary name taken: the anonymous file linked to it, or, where
// there is none, the name made exclusively and its file written. A name in
// the way is waited for while a live run holds it, and settled where it is
// a killed run's leftover (notes say how).
bool takeTempName(Target& t, const TempMark& mark, Wait& wait, std::vector<std::string>& notes, std::string& why);

} // namespace tokka
