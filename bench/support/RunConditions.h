#pragma once

// What a figure was taken under, printed at the head of every benchmark's
// output: the command line (arguments change what is measured), the
// processors the process may run on (a run pinned with taskset reads
// differently from one on all of them) and the load average with the
// runnable and total tasks, so whoever reads a figure can check it.

namespace bench {

// Prints "command: ...", "processors: ..." and "load: ..." lines to the
// standard output and flushes it.
void printRunConditions(int argc, char** argv);

} // namespace bench
