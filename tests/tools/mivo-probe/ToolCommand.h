#pragma once

// mivo-probe tool --mode M --path P [--param T]...
//                 --source-dir D [--source-marked NAME]... [--source-cursor NAME]
//                 --target-dir D [--target-marked NAME]... [--target-cursor NAME]
//                 [--run]
//
// What a user tool of that run mode, program and parameters would start
// with the two panels showing the folders: the marked names of a panel are
// its selected items, in the order given; without marks the cursor's item
// is, unless it is "..". Prints "argv<TAB>ELEMENT" for each element of the
// process (the program first); a desktop entry that runs once per file
// gives one process per file, each after the first introduced by a line
// "next". When nothing would start it prints "not-started" and
// "reason<TAB>TEXT". Backslashes, tabs and newlines inside an element are
// written as \\, \t and \n.
//
// With --run the tool is also started as the Tools menu starts it (a
// failure prints the program's alert), the probe waits for it to end and
// prints "exit<TAB>STATUS".
namespace probe {

// The exit status: 0 when the tool was looked at (whatever it answered), 2
// on a usage error.
int toolCommand(int argc, char** argv);

} // namespace probe
