// The user-defaults file is the user's, whatever it holds: reading it never
// crashes; a file that cannot be used is kept aside byte for byte (or left
// where it is and never written over); a file that can be used is written
// back with every value it gave still there.

#include "FuzzFolder.h"
#include "FuzzSupport.h"

#include "app/settings/MivPreferences.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PropertyList.h"

#include <QFile>

#include <cmath>

namespace {

QByteArray g_configHome;

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.metaType().id() == QMetaType::Double && b.metaType().id() == QMetaType::Double
        && std::isnan(a.toDouble()) && std::isnan(b.toDouble()))
        return true;
    return a == b;
}

std::optional<QByteArray> readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    g_configHome = fuzz::privateFolder("user-defaults");
    ::setenv("XDG_CONFIG_HOME", g_configHome.constData(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    fuzz::emptyFolder(g_configHome);
    const QString path = MivPreferences::pathForDefaultsFile();
    plat::Path::makePath(plat::PathString::deletingLastPathComponent(path), 0700);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            fuzz::fail("the input is written", {path.toStdString()});
    }

    MivPreferences& defaults = MivPreferences::sharedInstance();
    defaults.resetForTesting();
    const QString written = QStringLiteral("\x01" "fuzz.written");
    if (const auto problem = defaults.loadProblem()) {
        // A plain file in a folder of ours can always be moved aside.
        FUZZ_CHECK(!problem->keptAt.isNull(), fuzz::show(problem->reason));
        FUZZ_CHECK(readAll(problem->keptAt) == bytes, fuzz::show(problem->keptAt));
        FUZZ_CHECK(!QFile::exists(path), fuzz::show(path));
        defaults.setObject(QStringLiteral("value"), written);
        FUZZ_CHECK(readAll(problem->keptAt) == bytes, fuzz::show(problem->keptAt));
        return 0;
    }

    // What was read, key by key, as the reader gave it.
    const auto parsed = bytes.isEmpty() ? std::nullopt : plat::PropertyList::fromData(bytes);
    const QVariantMap keys = parsed ? parsed->toMap() : QVariantMap();
    QVariantMap before;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        before.insert(it.key(), defaults.objectForKey(it.key()));

    defaults.setObject(QStringLiteral("value"), written);
    defaults.resetForTesting();
    const auto again = defaults.loadProblem();
    FUZZ_CHECK(!again, fuzz::show(again ? again->reason : QString()), fuzz::show(readAll(path).value_or(QByteArray())));
    FUZZ_CHECK(defaults.objectForKey(written) == QStringLiteral("value"));
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (it.key() == written)
            continue;
        const QVariant now = defaults.objectForKey(it.key());
        FUZZ_CHECK(sameValue(now, it.value()), "key " + fuzz::show(it.key()), "before " + fuzz::show(it.value().toString()),
                   "after " + fuzz::show(now.toString()), "file " + fuzz::show(readAll(path).value_or(QByteArray())));
    }
    return 0;
}
