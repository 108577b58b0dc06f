/*
 * Feeds the shipped property list into the preferences as defaults and answers look-ups from
 * there; value() registers before it reads, so callers need no set-up call.
 */
#include "app/editor/syntax/MivSyntaxColorDefaults.h"

#include "app/settings/MivPreferences.h"
#include "app/settings/MivResourceFolders.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/ReadAll.h"
#include "platform/RegularFile.h"

#include <unistd.h>

#include <mutex>

void MivSyntaxColorDefaults::registerDefaults()
{
    static std::once_flag once;
    // An early return still counts as the one run: a missing or malformed file is logged once and
    // not tried again in this process.
    std::call_once(once, [] {
        const QString path = MivResourceFolders::pathForResource(QStringLiteral("SyntaxColorDefaults.plist"));
        if (path.isEmpty()) {
            MIV_LOG_WARN(
                QStringLiteral("SyntaxColorDefaults.plist is missing: syntax colours come from the definitions alone"));
            return;
        }
        const plat::RegularFileOpen opened = plat::openRegularFile(path);
        QByteArray bytes;
        if (opened) {
            plat::readAll(opened.fd, &bytes, 16 * 1024 * 1024);
            ::close(opened.fd);
        }
        const auto contents = plat::PropertyList::fromData(bytes);
        // The type is checked first because toMap() gives an empty map for a list or a string,
        // which would register nothing without a word in the log.
        if (!contents || contents->metaType().id() != QMetaType::QVariantMap) {
            MIV_LOG_WARN(QStringLiteral("'%1' holds no dictionary of syntax colours").arg(path));
            return;
        }
        MivPreferences::sharedInstance().registerDefaults(contents->toMap());
    });
}

QVariant MivSyntaxColorDefaults::value(const QString& key)
{
    registerDefaults();
    return MivPreferences::sharedInstance().objectForKey(key);
}
