#pragma once

// mivo-probe checksum --type T PATH
//   The checksum the checksum window computes for PATH with algorithm T
//   (1 MD5, 2 SHA-1, 3 SHA-256, 4 SHA-512, 5 CRC-32); nothing and exit 1
//   when none came.
// mivo-probe sumfile [--tag T] FILE
//   The rows an import of the list FILE gives: "tag<TAB>N" (the algorithm
//   the extension picks, else T, else 1), then "PATH<TAB>CHECKSUM" per row.
// mivo-probe verify --folder DIR [--tag T] SUMFILE
//   The list verified against DIR as the Verify button does:
//   "PATH<TAB>CHECKSUM<TAB>OUTCOME" per row.
//
// Names print as their bytes. Each answers the exit status, or -1 when the
// arguments are not its command's.
int checksumCommand(int argc, char** argv);
int sumFileCommand(int argc, char** argv);
int verifyCommand(int argc, char** argv);
