// A server's reply bytes, as libcurl hands them to the feature query: the
// collector never crashes, hands on only whole lines, keeps within its limit,
// and the commands sent after the query are never more than the three known
// ones. The first byte picks the size of the chunks the rest arrives in and
// the item's encoding.

#include "FuzzSupport.h"

#include "FileData/NetFileData/MivFtpConnection.h"
#include "FileData/NetFileData/MivFtpFileData.h"

#include <QSet>
#include <QUrl>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t chunk = size_t(data[0] & 0x3f) + 1;
    const quint64 encoding = (data[0] & 0x40) ? 4 : 5;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    MivFtpReplyCollector collector(encoding);
    for (qsizetype at = 0; at < bytes.size(); at += qsizetype(chunk)) {
        const QByteArray part = bytes.mid(at, qsizetype(chunk));
        collector.add(CURLINFO_HEADER_IN, part.constData(), size_t(part.size()));
        collector.add(CURLINFO_DATA_IN, part.constData(), size_t(part.size()));
    }
    const QStringList lines = collector.lines();
    qsizetype total = 0;
    for (const QString& line : lines) {
        if (line.contains(QLatin1Char('\n')))
            fuzz::fail("only whole lines are collected", {fuzz::show(line)});
        total += line.size();
    }
    if (total > MivFtpReplyCollector::kLimit)
        fuzz::fail("the collector keeps within its limit", {std::to_string(total)});
    if (!lines.isEmpty() && !lines.front().startsWith(QLatin1String("211-")))
        fuzz::fail("a collection begins with the reply's first line", {fuzz::show(lines.front())});

    const QStringList commands = ftpPostFeatureCommands(ftpFeatureList(lines));
    static const QSet<QString> known{QStringLiteral("SYST"), QStringLiteral("OPTS UTF8 ON"), QStringLiteral("CLNT MIVO")};
    if (commands.size() > 3 || commands.value(0) != QLatin1String("SYST"))
        fuzz::fail("SYST and at most two more", {fuzz::show(commands.join(QLatin1Char('|')))});
    for (const QString& command : commands) {
        if (!known.contains(command))
            fuzz::fail("only the known commands follow", {fuzz::show(command)});
    }

    // The item's own step, on a connection without a handle: it records the
    // features and sends nothing.
    const auto item = MivUrlFileData::createWithURL<MivFtpFileData>(QUrl(QStringLiteral("ftp://u@fuzz.test/")), false);
    item->setConnection(std::make_shared<MivFtpConnection>());
    item->featuresResolved(lines);
    if (item->con()->features() != ftpFeatureList(lines))
        fuzz::fail("the connection keeps the feature list", {});
    return 0;
}
