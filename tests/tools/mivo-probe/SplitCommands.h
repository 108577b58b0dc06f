#pragma once

// mivo-probe split --size N [--unit U] SRC DESTDIR
//   Splits SRC into parts of N units (U: bytes, KB, MB or GB; bytes when
//   absent) in DESTDIR as the Split command does. Prints
//   "refused<TAB>MESSAGE" when the part-size sheet would refuse the size,
//   else "created<TAB>NAME<TAB>SIZE" for each part and the check file.
// mivo-probe combine PART
//   Joins the parts in PART's folder as the Combine command does, from
//   PART's number on. Prints "result<TAB>NAME<TAB>SIZE", then
//   "warning<TAB>MESSAGE" (line feeds as \n) when the checks failed.
//
// A failure that ends the work prints "error: MESSAGE" on standard error
// and exits 1. Each answers the exit status, or -1 when the arguments are
// not its command's.
int splitCommand(int argc, char** argv);
int combineCommand(int argc, char** argv);
