#include "FileData/MivFileIconResolver.h"

#include "FileData/MivFileUtils.h"
#include "FileData/MivIconDescriptor.h"
#include "FileData/MivImageUtils.h"
#include "FileData/MivMimeTypeTable.h"
#include "FileData/MivOverlayImage.h"
#include "platform/Mutex.h"
#include "platform/NoDestructor.h"

#include <QHash>
#include <QMimeDatabase>
#include <QMimeType>
#include <QSet>

namespace {

struct SharedIcons
{
    plat::Mutex mutex;
    // By MIME type name; a null value for a name the database lacks.
    QHash<QString, MivIconDescriptorPtr> byType MIV_GUARDED_BY(mutex);
    // The type icons above, by address.
    QSet<const MivIconDescriptor*> typeIcons MIV_GUARDED_BY(mutex);
    // The linked twin of each shared icon, by the shared icon's address
    // (shared icons live as long as the process, so addresses stay theirs).
    QHash<const MivIconDescriptor*, MivIconDescriptorPtr> linked MIV_GUARDED_BY(mutex);
};

SharedIcons& sharedIcons()
{
    static plat::NoDestructor<SharedIcons> icons;
    return *icons;
}

MivIconDescriptorPtr makeTypeIcon(const QString& mimeTypeName)
{
    static const plat::NoDestructor<QMimeDatabase> database;
    const QMimeType type = database->mimeTypeForName(mimeTypeName);
    if (!type.isValid())
        return nullptr;
    // Themes name few types' own icons (Adwaita has "text-x-script" but no
    // "application-x-shellscript"): the generic icon stands in, and the
    // generic document icon when a theme lacks even that.
    auto icon = std::make_shared<MivIconDescriptor>(type.iconName());
    QStringList fallbacks{type.genericIconName()};
    const QString document = MivFileUtils::fileIconImage()->themeName();
    if (!fallbacks.contains(document))
        fallbacks << document;
    fallbacks.removeAll(type.iconName());
    icon->setFallbackThemeNames(fallbacks);
    return icon;
}

bool isSharedLocked(SharedIcons& icons, const MivIconDescriptorPtr& icon) MIV_REQUIRES(icons.mutex)
{
    if (icon == MivFileUtils::fileIconImage() || icon == MivFileUtils::folderIconImage()
        || icon == MivFileUtils::defaultFolderIconImage())
        return true;
    return icons.typeIcons.contains(icon.get());
}

} // namespace

QString MivFileIconResolver::linkEmblemName()
{
    static const plat::NoDestructor<QString> name(MivImageUtils::sysIconNamed(QStringLiteral("AliasBadgeIcon"))->themeName());
    return *name;
}

MivIconDescriptorPtr MivFileIconResolver::iconForMimeType(const QString& mimeTypeName)
{
    if (mimeTypeName.isEmpty())
        return nullptr;
    // Every listed entry asks, on many listing threads at once: each thread
    // keeps the few types it met, so they do not queue for the shared table.
    thread_local QHash<QString, MivIconDescriptorPtr> seen;
    if (const auto found = seen.constFind(mimeTypeName); found != seen.cend())
        return *found;
    SharedIcons& icons = sharedIcons();
    MivIconDescriptorPtr kept;
    bool known = false;
    {
        plat::MutexLock lock(icons.mutex);
        const auto found = icons.byType.constFind(mimeTypeName);
        if (found != icons.byType.cend()) {
            kept = *found;
            known = true;
        }
    }
    if (!known) {
        MivIconDescriptorPtr made = makeTypeIcon(mimeTypeName);
        plat::MutexLock lock(icons.mutex);
        // Another thread may have made it meanwhile: every row of a type
        // holds the first one.
        kept = *icons.byType.insert(mimeTypeName, icons.byType.value(mimeTypeName, made));
        if (kept)
            icons.typeIcons.insert(kept.get());
    }
    seen.insert(mimeTypeName, kept);
    return kept;
}

MivIconDescriptorPtr MivFileIconResolver::iconForFileName(const QString& fileName)
{
    return iconForMimeType(MivMimeTypeTable::sharedInstance().mimeTypeNameForFileName(fileName));
}

MivIconDescriptorPtr MivFileIconResolver::linkIcon(const MivIconDescriptorPtr& icon)
{
    if (!icon || icon->badges().contains(linkEmblemName()))
        return icon;
    const MivIconDescriptorPtr emblem = MivIconDescriptor::make(linkEmblemName());
    SharedIcons& icons = sharedIcons();
    {
        plat::MutexLock lock(icons.mutex);
        if (!isSharedLocked(icons, icon))
            return MivOverlayImage::create(emblem, QSizeF(), icon);
        const auto found = icons.linked.constFind(icon.get());
        if (found != icons.linked.cend())
            return *found;
    }
    // No size of its own: the emblem goes on at whatever size the view asks.
    MivIconDescriptorPtr made = MivOverlayImage::create(emblem, QSizeF(), icon);
    plat::MutexLock lock(icons.mutex);
    return *icons.linked.insert(icon.get(), icons.linked.value(icon.get(), made));
}
