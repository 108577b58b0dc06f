// Desktop entries arrive with downloads, archives and shared folders, and
// opening one runs what its Exec line says: reading one never fails hard,
// the command it asks for always names a program, and the files it is
// given reach the command as whole arguments, never read as field codes or
// split at their spaces.
//
// Input: the first line is also split as an Exec value on its own (the
// quoting rules without the entry around them); the whole input is the
// entry.

#include "FuzzSupport.h"

#include "platform/DesktopEntry.h"

namespace {

// Parameters that would change the command if they were expanded again or
// split: field codes, quotes, spaces.
// Each holds its own marker: U+0001 and a letter.
const QStringList kFiles = {QStringLiteral("/tmp/\x01" "A one %f %U \"%k\".txt"),
                            QStringLiteral("file:///\x01" "B two%20'%c'"), QStringLiteral("\x01" "C three\\ $HOME")};

void checkSplit(const QString& exec)
{
    QStringList arguments;
    plat::Error error;
    if (plat::DesktopEntry::splitExec(exec, &arguments, &error)) {
        FUZZ_CHECK(!arguments.isEmpty() && !arguments.first().isEmpty(), fuzz::show(exec));
    } else {
        FUZZ_CHECK(error.is(plat::kCocoaErrorDomain, 259), fuzz::show(exec), fuzz::show(error.description()));
        FUZZ_CHECK(arguments.isEmpty(), fuzz::show(exec));
    }
}

void checkCommandLines(const plat::DesktopEntry& entry, const QStringList& files)
{
    QList<QStringList> lines;
    plat::Error error;
    QStringList split;
    const bool splits = plat::DesktopEntry::splitExec(entry.exec(), &split, nullptr);
    if (!entry.commandLines(files, &lines, &error)) {
        FUZZ_CHECK(error.is(plat::kCocoaErrorDomain, 259), fuzz::show(entry.exec()), fuzz::show(error.description()));
        return;
    }
    FUZZ_CHECK(splits, fuzz::show(entry.exec()));
    FUZZ_CHECK(lines.size() == 1 || lines.size() == files.size(), fuzz::show(entry.exec()));
    for (const QStringList& line : lines) {
        FUZZ_CHECK(!line.isEmpty() && !line.first().isEmpty(), fuzz::show(entry.exec()));
        for (const QString& argument : line) {
            // A file's text appears whole or not at all (a name given
            // in the entry itself may hold the marker too).
            for (const QString& file : files) {
                const QString marker = file.left(file.indexOf(u'\x01') + 2);
                if (argument.contains(marker) && !entry.exec().contains(marker) && !entry.name().contains(marker)
                    && !entry.icon().contains(marker))
                    FUZZ_CHECK(argument.contains(file), fuzz::show(entry.exec()), fuzz::show(argument));
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input input(data, size);
    checkSplit(fuzz::text(input.part()));

    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const plat::DesktopEntry entry = plat::DesktopEntry::parse(bytes, QStringLiteral("/apps/fuzz.desktop"));
    if (!entry.hasDesktopEntryGroup())
        return 0;
    (void)entry.type();
    (void)entry.tryExec();
    (void)entry.workingDirectory();
    (void)entry.terminal();
    checkSplit(entry.exec());
    checkCommandLines(entry, {});
    checkCommandLines(entry, kFiles.mid(0, 1));
    checkCommandLines(entry, kFiles);
    return 0;
}
