/*
 * Rebases saved path keys onto a live root item and converts tab locations to and from
 * dictionaries. A rebase strips user data from the path key and a reference key, takes the
 * relative path between them, and walks it component by component with createChild. Saving writes
 * the item's key and, for the network context, the saving root's key and connection descriptor;
 * the two entry readers take the same keys back out of the dictionary. No state is kept between
 * calls, and keys pass through loggableKey before the debug lines print them.
 */
#include "FileData/MivFileDataManager.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/IMivRootFile.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataDescriptor.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivRemoteFileData.h"
#include "platform/Log.h"

namespace {

QString text(const char* literal) { return QString::fromLatin1(literal); }

// A saved key as it may go into a log line: keys saved with the password
// carry it in their URL.
QString loggableKey(const QString& key)
{
    if (key.isNull())
        return QStringLiteral("(null)");
    // Strict parsing rejects text with characters that a URL must escape, such as a raw space;
    // such a key takes the stripping branch below instead of being judged by a loosely parsed
    // password.
    const QUrl url(key, QUrl::StrictMode);
    if (!url.isValid())
        return MivFileUtils::stripUserDataInPath(key);
    if (url.password(QUrl::FullyEncoded).isEmpty())
        return key;
    return UrlParameters::URLByDeletingPassword(url).toString(QUrl::FullyEncoded);
}

QString describe(const MivFileDataPtr& item) { return item ? item->description() : QStringLiteral("(null)"); }

// A component of a saved path names one child only when it is a plain name:
// "." and ".." would walk out of the place the path is rebased onto, and a
// "/" or NUL (from "%2F" or "%00") is no name at all.
bool isPlainName(const QString& name)
{
    return name != QLatin1String(".") && name != QLatin1String("..") && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(0));
}

} // namespace

MivFileDataPtr MivFileDataManager::moveData(const MivFileDataPtr& root, const QString& pathKey)
{
    MIV_LOG_DEBUG(QStringLiteral("Move data: %1 to %2").arg(describe(root), loggableKey(pathKey)));
    QString refKey = root ? root->savingKey() : QString();
    // A root that stands for another file is measured by that file's key, while children are still
    // made below the root passed in. When it has no root file, refKey becomes null and the call
    // below returns the root unchanged, although it asks for null on unrelated paths.
    if (auto* rootFile = dynamic_cast<IMivRootFile*>(root.get())) {
        const MivFileDataPtr file = rootFile->rootFile();
        refKey = file ? file->savingKey() : QString();
    }
    return moveData(root, pathKey, refKey, true);
}

MivFileDataPtr MivFileDataManager::moveData(const MivFileDataPtr& root, const QString& pathKey, const QString& refKey)
{
    return moveData(root, pathKey, refKey, false);
}

MivFileDataPtr MivFileDataManager::moveData(const MivFileDataPtr& root, const QString& pathKey, const QString& refKey,
                                            bool notRelativeNull)
{
    MIV_LOG_DEBUG(QStringLiteral("Move data: %1 to %2 using ref: %3 notRelativeNull: %4")
                      .arg(describe(root), loggableKey(pathKey), loggableKey(refKey), QString::number(notRelativeNull)));
    if (!root) {
        MIV_LOG_WARN(QStringLiteral("moveData: data is nil"));
        return nullptr;
    }
    // Only a null reference means there is nothing to measure against; an empty but non-null one
    // goes on to be resolved.
    if (refKey.isNull())
        return root;
    const QString relative = resolvedRelativePathFrom(pathKey, refKey);
    MIV_LOG_INFO(QStringLiteral("Resolved relative path: %1").arg(relative));
    // isEmpty holds for null too, so a path outside the reference and an empty result are treated
    // alike; notRelativeNull then picks between null and the root.
    if (!relative.isEmpty())
        return buildPathComponents(relative.split(QLatin1Char('/')), root);
    if (notRelativeNull) {
        MIV_LOG_WARN(QStringLiteral("Relative path is nil and notRelativeNull == YES, returning nil"));
        return nullptr;
    }
    return root;
}

QString MivFileDataManager::resolvedRelativePathFrom(const QString& path, const QString& usingBase)
{
    if (path.isNull() || usingBase.isNull())
        return QString();
    return MivFileUtils::resolveRelativePathTo(MivFileUtils::stripUserDataInPath(path),
                                               MivFileUtils::stripUserDataInPath(usingBase));
}

MivFileDataPtr MivFileDataManager::buildPathComponents(const QStringList& components, const MivFileDataPtr& onBase)
{
    MivFileDataPtr current = onBase;
    for (const QString& component : components) {
        if (component.isEmpty())
            continue;
        // Unescaping comes before the name test so that escaped forms are caught: "%2E%2E" becomes
        // ".." and is refused. For "docs//a%20b" the walk makes "docs", skips the empty part and
        // makes "a b" inside it.
        const QString name = UrlParameters::safeUnescape(component);
        // A null base makes no child, so the walk stops at the first non-empty component and
        // returns null.
        MivFileDataPtr child = current && isPlainName(name) ? current->createChild(name, true) : nullptr;
        if (!child) {
            MIV_LOG_WARN(QStringLiteral("Failed to create child for component: %1").arg(component));
            return current;
        }
        current = std::move(child);
    }
    return current;
}

QVariantMap MivFileDataManager::remoteDataDescriptorFor(const MivFileDataPtr& item, bool withPassword, const QString& tabContext)
{
    QVariantMap descriptor;
    updateRemoteDataDescriptor(descriptor, item, withPassword, tabContext);
    return descriptor;
}

void MivFileDataManager::updateRemoteDataDescriptor(QVariantMap& descriptor, const MivFileDataPtr& item, bool withPassword,
                                                    const QString& tabContext)
{
    // Both keys come from here so that the item and its root agree on whether the password is
    // included. The argument must not be null; callers test it first.
    const auto keyOf = [withPassword](const MivFileDataPtr& data) {
        return withPassword ? data->fullSavingKey() : data->savingKey();
    };
    // Keys this call does not write keep whatever value the caller's map already held.
    if (item)
        descriptor.insert(text(kMivLocationPathKey), keyOf(item));
    if (tabContext.isNull())
        return;
    descriptor.insert(text(kMivLocationContextKey), tabContext);
    if (tabContext != text(ksMivNetworkDataName) || !item)
        return;
    const MivFileDataPtr savingRoot = savingRootForData(item);
    const QString rootKey = savingRoot ? keyOf(savingRoot) : QString();
    // An item whose saving root is the shared network root needs no root entry: neither the root
    // key nor a connection descriptor is written.
    if (rootKey.isEmpty() || rootKey == text(ksMivNetworkDataName))
        return;
    descriptor.insert(text(kMivLocationRootKey), rootKey);
    if (const auto remote = std::dynamic_pointer_cast<MivRemoteFileData>(savingRoot)) {
        if (const auto connection = remote->descriptor())
            descriptor.insert(text(kMivLocationRemoteDescKey), connection->toMap());
    }
}

MivFileDataPtr MivFileDataManager::rootDataForEntry(const QVariantMap& entry)
{
    // A missing entry gives a null string here, not an error.
    return MivFileDataDescriptor::resolveRootDataForPathKey(entry.value(text(kMivLocationPathKey)).toString(),
                                                            entry.value(text(kMivLocationRootKey)).toString());
}

std::shared_ptr<MivFileDataDescriptor> MivFileDataManager::fileDataDescriptorForEntry(const QVariantMap& entry)
{
    const QString path = entry.value(text(kMivLocationPathKey)).toString();
    const QString root = entry.value(text(kMivLocationRootKey)).toString();
    // Stays unset when the entry has no such key, which keeps an absent descriptor distinct from a
    // present but empty one.
    std::optional<QVariantMap> remote;
    if (entry.contains(text(kMivLocationRemoteDescKey)))
        remote = entry.value(text(kMivLocationRemoteDescKey)).toMap();
    // A connection descriptor may hold secrets of its back-end: only its keys are logged.
    MIV_LOG_DEBUG(QStringLiteral("Descriptor for path: %1, root path: %2, remote descriptor: %3")
                      .arg(loggableKey(path), loggableKey(root),
                           remote ? remote->keys().join(QLatin1Char(',')) : QStringLiteral("(null)")));
    return std::make_shared<MivFileDataDescriptor>(path, root, remote);
}
