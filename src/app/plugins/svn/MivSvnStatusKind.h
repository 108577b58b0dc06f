#pragma once

// The status kinds of a working-copy entry. The numbers follow Subversion's
// own working-copy status kinds; 0 and 15 are the program's. Git states are
// given in the same kinds, so both share their badges and dialogs.
namespace MivSvnStatusKind {

enum : int {
    NoStatus = 0, // not in a working copy, or the status query failed
    None = 1,
    Unversioned = 2,
    Normal = 3,
    Added = 4,
    Missing = 5,
    Deleted = 6,
    Replaced = 7,
    Modified = 8,
    Merged = 9,
    Conflicted = 10,
    Ignored = 11,
    Obstructed = 12,
    External = 13,
    Incomplete = 14,
    Locked = 15,
};

} // namespace MivSvnStatusKind
