// Desktop entries arrive with downloads, archives and shared folders, and
// starting one as a tool runs what its Exec line says: reading one never
// fails hard, the command it asks for always names a program, and the
// parameters it is given reach the command as whole arguments, never read
// as field codes or split at their spaces.
//
// Input: the whole input is the entry; the first line is also tried as an
// Exec value in an entry of its own.

#include "FuzzSupport.h"

#include "platform/Applications.h"

namespace {

// Parameters that would change the command if they were expanded again or
// split: field codes, quotes, spaces.
// Each holds its own marker: U+0001 and a letter.
const QStringList kFiles = {QStringLiteral("/tmp/\x01" "A one %f %U \"%k\".txt"),
                            QStringLiteral("file:///\x01" "B two%20'%c'"), QStringLiteral("\x01" "C three\\ $HOME")};

void checkCommandLines(const QByteArray& entry, const QStringList& files)
{
    QList<QStringList> lines;
    plat::Error error;
    if (!plat::Applications::commandLines(entry, QStringLiteral("/apps/fuzz.desktop"), files, &lines, &error)) {
        FUZZ_CHECK(error.is(plat::kFileErrorDomain, 259), fuzz::show(QString::fromUtf8(entry)),
                   fuzz::show(error.description()));
        return;
    }
    FUZZ_CHECK(lines.size() == 1 || lines.size() == files.size(), fuzz::show(QString::fromUtf8(entry)));
    for (const QStringList& line : lines) {
        FUZZ_CHECK(!line.isEmpty() && !line.first().isEmpty(), fuzz::show(QString::fromUtf8(entry)));
        // A file's text appears whole or not at all. An entry that holds
        // U+0001 itself can form a marker from its own text (a dropped field
        // code between U+0001 and a letter joins them), so only an entry
        // without one proves that a marker came from a file.
        if (QString::fromUtf8(entry).contains(u'\x01'))
            continue;
        for (const QString& argument : line) {
            for (const QString& file : files) {
                const QString marker = file.left(file.indexOf(u'\x01') + 2);
                if (argument.contains(marker))
                    FUZZ_CHECK(argument.contains(file), fuzz::show(QString::fromUtf8(entry)), fuzz::show(argument));
            }
        }
    }
}

void checkEntry(const QByteArray& entry)
{
    checkCommandLines(entry, {});
    checkCommandLines(entry, kFiles.mid(0, 1));
    checkCommandLines(entry, kFiles);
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
    const QByteArray exec = fuzz::text(input.part()).toUtf8();
    checkEntry("[Desktop Entry]\nName=Fuzz\nExec=" + exec + "\n");
    checkEntry(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}
