#pragma once

// mivo-probe saved-search FILE
//
// The folder a saved-search file opens as, after its query ran: each child's
// path, one a line, in the order the folder holds them; or, when the folder
// cannot search, "error<TAB>TEXT" with the text the panel would show. The
// search is bounded and keeps the exclusions the find-files dialog saved,
// as in the program.
namespace probe {

// The exit status: 0 when the folder ran (with results or an error), 2 on
// a usage error.
int savedSearchCommand(int argc, char** argv);

} // namespace probe
