/*
 * Three probe commands that compute one file's checksum, print the rows of a checksum list, and
 * verify a folder against such a list. Each first checks its own name in argv[1] and answers -1
 * when it is another, then parses the rest and answers 2 with a usage line when that is malformed.
 * The two list commands share one reader, which also settles the algorithm tag. The jobs run in
 * place: run() is called, then take() fetches the batch that is printed.
 */
#include "ChecksumCommands.h"

#include "mivo-fsop/ToolOutput.h"

#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "app/filetools/MivChecksumFile.h"
#include "app/filetools/MivChecksumJob.h"
#include "platform/Error.h"
#include "mivo-fsop/ToolArguments.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QByteArray>

#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

MivFileDataPtr itemFor(const QString& path)
{
    return MivFileDataManager::makeInstanceForURL(plat::Path::toFileQUrl(path), true);
}

// Text that holds no number becomes 0 in atoi and so -1 here, as 6 does. 0 is never returned,
// because it stands for an option that was not given.
int tagOf(const char* text)
{
    const int tag = std::atoi(text);
    return tag >= 1 && tag <= 5 ? tag : -1;
}

struct Arguments
{
    int tag = 0;
    QString folder;
    // Pointers into argv, not copies, so they hold only as long as argv does.
    QList<const char*> rest;
    bool valid = true;
};

Arguments parse(int argc, char** argv, const char* tagOption, bool withFolder)
{
    Arguments parsed;
    for (int at = 2; at < argc; ++at) {
        if (std::strcmp(argv[at], tagOption) == 0 && at + 1 < argc) {
            parsed.tag = tagOf(argv[++at]);
            // A bad tag stays fatal: "--tag 9 --tag 2" ends with tag 2 but is still invalid.
            parsed.valid = parsed.valid && parsed.tag > 0;
        } else if (withFolder && std::strcmp(argv[at], "--folder") == 0 && at + 1 < argc) {
            parsed.folder = fsop::fromArgument(argv[++at]);
        } else {
            // Without withFolder, "--folder" lands here too, so "sumfile --folder D F" has three
            // plain arguments and fails the count below.
            parsed.rest << argv[at];
        }
    }
    parsed.valid = parsed.valid && parsed.rest.size() == 1 && (!withFolder || !parsed.folder.isEmpty());
    return parsed;
}

// The list's rows and the algorithm that reads them, as an import makes them.
bool readList(const QString& path, int chosen, int* tag, QList<MivChecksumLine>* lines)
{
    QByteArray bytes;
    plat::Error error;
    if (!MivChecksumFile::read(path, &bytes, &error)) {
        fsop::fail(error.localizedDescription());
        return false;
    }
    // The file's extension outranks the chosen tag: with 2 by name and 3 chosen, the tag is 2.
    // With neither, it is 1.
    const int byName = MivChecksumFile::tagForExtension(MivFileUtils::resolveExtension(path));
    *tag = byName ? byName : (chosen ? chosen : 1);
    *lines = MivChecksumFile::parse(bytes, *tag);
    return true;
}

} // namespace

int checksumCommand(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "checksum") != 0)
        return -1;
    const Arguments arguments = parse(argc, argv, "--type", false);
    // Here the tag is required, so the 0 of a missing option is refused as well; the list commands
    // accept it.
    if (!arguments.valid || arguments.tag <= 0) {
        std::fputs("usage: mivo-probe checksum --type 1-5 PATH\n", stderr);
        return 2;
    }
    const MivFileDataPtr item = itemFor(fsop::fromArgument(arguments.rest.first()));
    if (!item)
        return 1;
    auto job = MivChecksumJob::makeCalculation({item}, arguments.tag);
    job->run();
    const MivChecksumJob::Batch batch = job->take();
    if (batch.added.size() != 1)
        return 1;
    // A missing entry or an unset checksum both end as an empty string, which the next test turns
    // into status 1.
    const QString checksum = batch.changed.value(0).checksum.value_or(QString());
    if (checksum.isEmpty() || checksum == MivChecksumJob::noChecksumText())
        return 1;
    fsop::print(checksum);
    return 0;
}

int sumFileCommand(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "sumfile") != 0)
        return -1;
    const Arguments arguments = parse(argc, argv, "--tag", false);
    if (!arguments.valid) {
        std::fputs("usage: mivo-probe sumfile [--tag 1-5] FILE\n", stderr);
        return 2;
    }
    int tag = 0;
    QList<MivChecksumLine> lines;
    if (!readList(fsop::fromArgument(arguments.rest.first()), arguments.tag, &tag, &lines))
        return 1;
    // The tag that was used to parse the list, which may differ from the one asked for.
    fsop::print(QStringLiteral("tag\t%1").arg(tag));
    for (const MivChecksumLine& line : lines)
        fsop::print(line.path + QLatin1Char('\t') + line.checksum);
    return 0;
}

int verifyCommand(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "verify") != 0)
        return -1;
    const Arguments arguments = parse(argc, argv, "--tag", true);
    if (!arguments.valid) {
        std::fputs("usage: mivo-probe verify --folder DIR [--tag 1-5] SUMFILE\n", stderr);
        return 2;
    }
    const MivFileDataPtr folder = itemFor(arguments.folder);
    if (!folder || !folder->exists() || !folder->folder())
        return fsop::fail(QStringLiteral("%1: no such folder").arg(arguments.folder));
    int tag = 0;
    QList<MivChecksumLine> lines;
    if (!readList(fsop::fromArgument(arguments.rest.first()), arguments.tag, &tag, &lines))
        return 1;
    // The order must stay that of the list, since the outcomes are looked up by row position.
    QList<MivChecksumRow> rows;
    for (const MivChecksumLine& line : std::as_const(lines))
        rows.append({line.path, line.name, line.checksum, QString(), false});
    auto job = MivChecksumJob::makeVerification(folder, rows, tag);
    job->run();
    const MivChecksumJob::Batch batch = job->take();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // A row for which the job reported no outcome still prints, with an empty third column.
        const QString outcome = batch.changed.value(i).verify.value_or(QString());
        fsop::print(rows.at(i).path + QLatin1Char('\t') + rows.at(i).checksum + QLatin1Char('\t') + outcome);
    }
    // Outcomes don't affect the status; a caller has to read them from the third column.
    return 0;
}
