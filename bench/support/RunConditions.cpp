/*
 * Gathers what a benchmark ran under and prints it in one go. The command is rebuilt word by word
 * with quoting, the processor list comes from the process's affinity mask, and the load line from
 * /proc. A failed read of the mask or the load puts "unknown" in the output instead of stopping
 * the run.
 */
#include "support/RunConditions.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace bench {

namespace {

// An argument as a shell would take it back: bare when it holds nothing a
// shell reads specially, else in single quotes.
std::string shellWord(const char* argument)
{
    const std::string word(argument);
    // An empty argument is not plain: left bare it would vanish from the printed command, so it
    // becomes ''.
    const bool plain = !word.empty()
                       && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                 "0123456789-_./=:,+@%")
                              == std::string::npos;
    if (plain)
        return word;
    std::string quoted = "'";
    for (const char c : word) {
        // Nothing can be escaped inside single quotes, so the quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The processors this process may run on, as ranges ("0-3,6"), and their
// number; "unknown" when the affinity cannot be read.
std::string affinityList(int* count)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    *count = 0;
    if (::sched_getaffinity(0, sizeof(set), &set) != 0)
        return "unknown";
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        // Runs to the end of a stretch of allowed processors. With 0 to 3 and 6 set, the first
        // stretch adds "0-3" and 4 to the count, the second ",6" and 1.
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        *count += last - cpu + 1;
        if (!list.empty())
            list += ',';
        list += std::to_string(cpu);
        if (last > cpu)
            list += '-' + std::to_string(last);
        cpu = last;
    }
    return list;
}

std::string loadLine()
{
    std::string line;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof(buffer), file))
            line = buffer;
        std::fclose(file);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    return line.empty() ? "unknown" : line;
}

} // namespace

void printRunConditions(int argc, char** argv)
{
    std::string command;
    for (int i = 0; i < argc; ++i) {
        if (i > 0)
            command += ' ';
        command += shellWord(argv[i]);
    }
    int allowed = 0;
    const std::string processors = affinityList(&allowed);
    std::printf("command: %s\n", command.c_str());
    std::printf("processors: %s (%d of %ld online)\n", processors.c_str(), allowed, ::sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("load (/proc/loadavg): %s\n", loadLine().c_str());
    std::fflush(stdout);
}

} // namespace bench
