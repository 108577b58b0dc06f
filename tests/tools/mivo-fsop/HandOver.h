#pragma once

// How the programs of mivo-fsop pass a command on to the one that runs it.
// Uses no Qt: the front, which only decides, links nothing else.
namespace fsop {

// Replaces this process with the program of that name beside this one,
// same arguments, same standard streams and process id (a test that stops
// the tool by its id stops the command). Returns only when that failed,
// with the reason printed: 1.
int handOver(char** argv, const char* program);

} // namespace fsop
