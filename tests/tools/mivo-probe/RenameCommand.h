#pragma once

// mivo-probe rename [--name P] [--ext P] [--start T] [--step T] [--width N]
//                   [--case C] [--find X] [--replace Y] [--regex] [--apply]
//                   PATH...
//
// The multi-rename dialog's preview over the items at the paths, without a
// window: one record per path in argument order, "old<TAB>new<TAB>changed"
// (changed 0 or 1; new empty when the patterns give no name). Defaults are
// the dialog's: "[N]", "[E]", counter 1 step 1, width 1, case 0. With
// --apply the dialog's run renames first (rows it refuses are skipped), and
// the records are those of the rows made anew afterwards. Names are printed
// as their bytes.
namespace probe {

// The exit status: 0 when the engine ran, 1 when an item cannot be made, 2
// on a usage error.
int renameCommand(int argc, char** argv);

} // namespace probe
