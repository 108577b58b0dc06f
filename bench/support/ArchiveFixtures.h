#pragma once

// The large archives the archive benchmarks read, and the command-line
// peers they are timed beside: a zip and a tar.gz whose entries hold slices
// of random bytes (neither side gains by compression), named
// "f000000.dat", "f000001.dat", ... at the top.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace bench {

inline constexpr qsizetype kArchiveEntryBytes = 500;

QByteArray archiveEntryName(int i);
// The bytes every entry takes a slice of (1 MiB, fixed seed).
QByteArray archiveEntryPool();
const char* archiveEntrySlice(const QByteArray& pool, int i);

// count stored entries of kArchiveEntryBytes, mode 0644, flagged UTF-8.
bool writeEntriesZip(const QString& path, int count, const QByteArray& pool);
// count entries of kArchiveEntryBytes in a pax tar, gzip level 1; with
// emptyFiles, entries of no bytes, the pool unused.
bool writeEntriesTarGz(const QString& path, int count, const QByteArray& pool, bool emptyFiles = false);

// One run of the command with its output thrown away: seconds from the
// spawn to its end, process start included; negative when it failed. With
// processorSeconds, the processor time it took (user and system, its
// children included), which a machine others load disturbs less; with
// systemSeconds, the part of it spent in the kernel; with peakBytes, the
// most memory it held at once (its own resident set's peak, measured
// through GNU time where it is installed).
double timedCommand(const QStringList& command, double* processorSeconds = nullptr, double* systemSeconds = nullptr,
                    double* peakBytes = nullptr);
// The command's standard output; empty when it failed.
QByteArray commandOutput(const QStringList& command);

// The names in `unzip -l` output: a header of three lines, then "LENGTH
// DATE TIME NAME" rows, a rule and a total line.
QList<QByteArray> unzipListedNames(const QByteArray& output);

double median(std::vector<double> values);

// The folder that holds what was unpacked: the unpack of an archive of
// many entries at its top makes one folder named after the archive.
QString unpackedTop(const QString& dest);
// The trees hold the same entries (at least count), each with the same
// bytes (a link's target) and the same kind and permission bits; the first
// that differs is said on standard error.
bool sameTrees(const QString& ours, const QString& theirs, int count);

// The probe the benchmark times: the path given on its command line at
// argument index, else the one the build makes beside the benchmarks;
// empty (and said on standard output, naming what) when it is not built.
QString probeProgram(int argc, char** argv, int index, const char* what);

// Alternates our command and the peer's runs times, each after its own
// preparation (none when empty); prints the medians, their spread (the
// shortest and longest run), their ratio beside the aim and the processor
// times (the kernel's part apart) with their ratio, beside the same aim,
// and both sides' peak memory. False when a run failed.
bool compareCommands(const char* what, const QStringList& ours, const QStringList& theirs, const char* peer, int runs,
                     double aim, const std::function<void()>& beforeOurs = {},
                     const std::function<void()>& beforeTheirs = {});

} // namespace bench
