#pragma once

// mivo-probe search --start DIR [--pattern P] [--regex] [--name-case]
//                   [--depth N] [--text T] [--text-regex] [--whole] [--case]
//                   [--not] [--encoding N] [--size N --unit U --op O]
//                   [--older N --age-unit U] [--from ISO --to ISO]
//                   [--dup name,size,contents] [--exclude TOKEN,TOKEN]...
//                   [--stop-after N]
//
// The find-files search without a window. Prints, in final order, each
// found entry's path key, or a duplicate group as "GROUP<TAB>displayInfo"
// followed by "<TAB>pathKey" per member; last the status line. Defaults are
// the dialog's: pattern "*.*", depth 0 (no limit), encoding 5 (ISO Latin 1).
// Each --exclude is one active rule. --stop-after N presses Stop once N
// results have reached the window. --archives is refused: searching inside
// archives is not built yet.
namespace probe {

// The exit status: 0 when the search ran, 2 on a usage error.
int searchCommand(int argc, char** argv);

} // namespace probe
