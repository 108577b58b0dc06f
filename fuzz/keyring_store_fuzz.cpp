// The password store's file: whatever bytes lie in it, the store never
// crashes, never answers an item from a file that fails its tag (such a file
// is moved aside instead), and answers exactly the items of a file that
// passes. The first byte picks the form: 'L' seals the rest as an item list
// under the store's key first, so the list parser is reached; anything else
// is taken as the file itself.

#include "FuzzFolder.h"
#include "FuzzSupport.h"

#include "platform/KeyringFileFormat.h"
#include "platform/KeyringFileStore.h"
#include "platform/PosixError.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>

namespace {

QString g_folder;

QByteArray storeKey() { return QByteArray(plat::KeyringFileFormat::kKeySize, '\x5a'); }

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fuzz::fail("the fixture file is written", {fuzz::show(path)});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    g_folder = QString::fromLocal8Bit(fuzz::privateFolder("keyring-store")) + QStringLiteral("/store");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray file(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool asList = file.startsWith('L');
    std::optional<std::vector<plat::KeyringRecord>> expected;
    if (asList) {
        const QByteArray list = file.mid(1);
        expected = plat::KeyringFileFormat::decodeList(list);
        if (expected && plat::KeyringFileFormat::encodeList(*expected) != list)
            fuzz::fail("a list that decodes is the one its items encode to", {fuzz::show(list)});
        const auto sealed = plat::KeyringFileFormat::seal(list, storeKey());
        if (!sealed)
            return 0;
        file = *sealed;
    } else {
        expected = plat::KeyringFileFormat::read(file, storeKey());
    }

    QDir(g_folder).removeRecursively();
    QDir().mkpath(g_folder);
    writeFile(g_folder + QStringLiteral("/key"), storeKey());
    writeFile(g_folder + QStringLiteral("/items"), file);

    plat::KeyringFileStore store(g_folder);
    std::vector<plat::KeyringRecord> answered;
    // Ask for every item the file is meant to hold: the answer is the
    // secret of the first item the search matches (protocol 0 matches any).
    const auto utf8Clean = [](const QByteArray& bytes) { return QString::fromUtf8(bytes).toUtf8() == bytes; };
    if (expected) {
        for (const plat::KeyringRecord& record : *expected) {
            if (!utf8Clean(record.serverOrService) || !utf8Clean(record.account) || !utf8Clean(record.path))
                continue;
            const auto first = std::find_if(expected->begin(), expected->end(), [&](const plat::KeyringRecord& other) {
                return other.kind == record.kind && other.serverOrService == record.serverOrService
                       && other.account == record.account
                       && (record.kind == plat::KeyringRecord::Kind::Generic
                           || (other.path == record.path && other.port == record.port
                               && (record.protocol == 0 || other.protocol == record.protocol)));
            });
            QByteArray secret;
            const qint32 status =
                record.kind == plat::KeyringRecord::Kind::Internet
                    ? store.findInternetPassword({QString::fromUtf8(record.serverOrService),
                                                  QString::fromUtf8(record.account), QString::fromUtf8(record.path),
                                                  record.port, record.protocol},
                                                 &secret)
                    : store.findGenericPassword(
                        {QString::fromUtf8(record.serverOrService), QString::fromUtf8(record.account)}, &secret);
            if (status != plat::osstatus::errSecSuccess || secret != first->secret)
                fuzz::fail("an item of a file that passes its check is answered with its secret",
                           {std::to_string(status), fuzz::show(secret), fuzz::show(first->secret)});
        }
    }
    const qint32 absent =
        store.findGenericPassword({QStringLiteral("fuzz-never-stored"), QStringLiteral("nobody")}, nullptr);
    if (absent != plat::osstatus::errSecItemNotFound && absent != plat::osstatus::errSecSuccess)
        fuzz::fail("a look-up in a damaged store answers not found", {std::to_string(absent)});

    const bool stillThere = QFile::exists(g_folder + QStringLiteral("/items"));
    if (!expected) {
        if (absent == plat::osstatus::errSecSuccess)
            fuzz::fail("no item is answered from a file that fails its check", {});
        if (stillThere)
            fuzz::fail("a file that fails its check is moved aside", {});
    } else if (!stillThere) {
        fuzz::fail("a file that passes its check stays", {});
    }
    return 0;
}
