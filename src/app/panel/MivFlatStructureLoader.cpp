/*
 * Flattens a folder tree by walking listings on an explicit stack, one Level for each folder on
 * the current path. For each folder it meets, listFolder compares the folder's keys with those
 * already processed, records them and fetches the children, which then become the new top of the
 * stack. Folders without an identity get a second check, by comparing their listing with those
 * still on the stack. Files gather in m_resultArray and failed listings in m_unreadFolders; both,
 * like the processed keys, are reset only by the overload without arguments.
 */
#include "app/panel/MivFlatStructureLoader.h"

#include "FileData/Local/MivLocalFileAttributes.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileUtils.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMetaType>
#include <QVariant>

#include <exception>
#include <optional>
#include <vector>

namespace {

// A text for a file identity, or null for a value that identifies nothing.
QString identityText(const QVariant& ident)
{
    if (!ident.isValid() || ident.isNull())
        return QString();
    if (ident.metaType() == QMetaType::fromType<MivLocalFileIdent>()) {
        const auto local = ident.value<MivLocalFileIdent>();
        // The device belongs in the key because inode numbers are unique only within one file
        // system. Device 1 with inode 42 gives "ident:1:42".
        return QStringLiteral("ident:%1:%2").arg(local.device).arg(local.inode);
    }
    // Has to come before the general string conversion, which a byte array would also pass; hex
    // keeps bytes that are not valid text distinct.
    if (ident.metaType() == QMetaType::fromType<QByteArray>()) {
        const QByteArray bytes = ident.toByteArray();
        return bytes.isEmpty() ? QString() : QStringLiteral("ident:bytes:") + QString::fromLatin1(bytes.toHex());
    }
    if (!ident.canConvert<QString>())
        return QString();
    const QString text = ident.toString();
    // The type name keeps equal texts of different types apart: the number 7 gives "ident:int:7",
    // the string "7" gives "ident:QString:7".
    return text.isEmpty() ? QString() : QStringLiteral("ident:%1:%2").arg(QLatin1String(ident.typeName()), text);
}

QString withoutTrailingSlash(QString path)
{
    // Stops at one character so that the root stays "/"; "/a//" becomes "/a".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// What a listing shows of its entries, to recognise the same folder listed
// again under another path. Null for an empty listing, which tells nothing.
QByteArray listingFingerprint(const QList<MivFileDataPtr>& elements)
{
    QStringList entries;
    entries.reserve(elements.size());
    for (const MivFileDataPtr& element : elements) {
        if (!element)
            continue;
        entries << QStringLiteral("%1/%2/%3/%4")
                       .arg(element->name())
                       .arg(element->folder() ? 1 : 0)
                       .arg(element->size())
                       .arg(element->modificationDate().toMSecsSinceEpoch());
    }
    if (entries.isEmpty())
        return QByteArray();
    // Sorted so that the same entries give the same hash in whatever order the back end lists
    // them.
    entries.sort();
    return QCryptographicHash::hash(entries.join(QChar(0)).toUtf8(), QCryptographicHash::Sha256);
}

} // namespace

// One listing being walked. Next is the index of the first element not yet taken, which lets the
// walk resume here after a subfolder is done; depth is 0 for the starting elements and one more
// for each folder entered.
struct MivFlatStructureLoader::Level
{
    QList<MivFileDataPtr> elements;
    qsizetype next = 0;
    int depth = 0;
    // Made on first need: only folders without an identity compare listings.
    std::optional<QByteArray> fingerprint;

    const QByteArray& listingFingerprint()
    {
        // The optional tells "not computed yet" from "computed, but null", so an empty listing is
        // not hashed again. The leading :: is needed because this method hides the free function
        // of the same name.
        if (!fingerprint)
            fingerprint = ::listingFingerprint(elements);
        return *fingerprint;
    }
};

MivFlatStructureLoader::MivFlatStructureLoader(const MivFileDataPtr& context, QList<MivFileDataPtr> filesArray,
                                               bool withHidden, MivFileCallback entryCallback)
    : m_callback(std::move(entryCallback)), m_processHidden(withHidden), m_source(std::move(filesArray))
{
    // Only the keys matter here; the flag is there because folderKeys has to report it. Without a
    // context the key list stays empty, and a link back to the starting folder is not recognised
    // by key.
    bool identified = false;
    if (context)
        m_contextKeys = folderKeys(*context, identified);
}

QList<MivFileDataPtr> MivFlatStructureLoader::resolveFlatStructure()
{
    m_resultArray = {};
    m_unreadFolders = {};
    // Seeding with the context's keys makes the starting folder count as walked. m_aborted is not
    // cleared here, so an abort that arrives before the walk begins still holds, and later calls
    // on the same loader answer an empty list.
    m_processedKeys = QSet<QString>(m_contextKeys.cbegin(), m_contextKeys.cend());
    if (!m_source.isEmpty())
        resolveFlatStructure(m_source);
    return m_resultArray;
}

void MivFlatStructureLoader::resolveFlatStructure(const QList<MivFileDataPtr>& array)
{
    // Depth first on a stack of its own: a deep tree must not deepen the
    // listing thread's stack.
    std::vector<Level> levels;
    levels.push_back(Level{array, 0, 0, std::nullopt});
    while (!levels.empty()) {
        if (m_aborted.load())
            return;
        // This reference is valid only until the stack is pushed or popped, so the element and the
        // depth are copied out of it before any folder is entered.
        Level& level = levels.back();
        if (level.next >= level.elements.size()) {
            levels.pop_back();
            continue;
        }
        // Next moves on before the element is handled, so the walk continues behind a folder once
        // its level is popped. With source a, D, b and D holding x, the result is a, x, b.
        const MivFileDataPtr element = level.elements.at(level.next++);
        const int depth = level.depth;
        try {
            if (!element)
                continue;
            if (!element->folder()) {
                m_resultArray.append(element);
                continue;
            }
            QList<MivFileDataPtr> children;
            bool identified = false;
            if (!listFolder(element, depth, children, identified))
                continue;
            Level listed{std::move(children), 0, depth + 1, std::nullopt};
            // At this point the stack holds exactly the listings the folder lies in, the starting
            // one included. A folder with an identity skips the comparison, as its key already
            // stops a loop.
            if (!identified && listsAnAncestor(levels, listed)) {
                MIV_LOG_INFO(QStringLiteral("Flat structure: %1 lists like a folder it lies in; not entered")
                                 .arg(element->pathKey()));
                continue;
            }
            levels.push_back(std::move(listed));
        } catch (const std::exception& exception) {
            // Ends this level only; the level that holds its folder goes on.
            MIV_LOG_ERROR(QStringLiteral("Flat structure walk failed: %1").arg(QString::fromUtf8(exception.what())));
            // The remaining elements of this level are dropped, while files already collected stay
            // in the result. If it is the starting level, the walk ends.
            levels.pop_back();
        } catch (...) {
            MIV_LOG_ERROR(QStringLiteral("Flat structure walk failed: unknown exception"));
            levels.pop_back();
        }
    }
}

bool MivFlatStructureLoader::listsAnAncestor(std::vector<Level>& ancestors, Level& listed)
{
    // Empty listings are let through: they would all look alike, and entering one costs nothing.
    const QByteArray& fingerprint = listed.listingFingerprint();
    if (fingerprint.isNull())
        return false;
    for (Level& ancestor : ancestors) {
        if (ancestor.listingFingerprint() == fingerprint)
            return true;
    }
    return false;
}

QStringList MivFlatStructureLoader::folderKeys(const MivFileData& folder, bool& identified)
{
    // The prefixes keep the kinds of key from colliding in the one shared set. A folder that
    // yields no key at all is never recognised as walked before.
    QStringList keys;
    const QString ident = identityText(folder.fileIdent());
    identified = !ident.isEmpty();
    if (identified)
        keys << ident;
    // A link's real path is its resolved target, the folder it leads to.
    const QString real = withoutTrailingSlash(folder.realPath());
    if (!real.isEmpty())
        keys << QStringLiteral("path:") + real;
    const QString pathKey = folder.pathKey();
    if (!pathKey.isEmpty())
        keys << QStringLiteral("key:") + pathKey;
    return keys;
}

bool MivFlatStructureLoader::listFolder(const MivFileDataPtr& folder, int depth, QList<MivFileDataPtr>& children,
                                        bool& identified)
{
    const QStringList keys = folderKeys(*folder, identified);
    const QString pathKey = folder->pathKey();
    // One shared key is enough to skip the folder, so a link with a new path key is still caught
    // by its target's identity or real path.
    for (const QString& key : keys) {
        if (m_processedKeys.contains(key))
            return false;
    }
    // Without an identity a link loop shows only as ever longer paths, which
    // no key repeats: such folders are not entered below a fixed depth.
    if (!identified && depth >= kMaxDepthWithoutIdentity) {
        MIV_LOG_WARN(QStringLiteral("Flat structure: %1 is %2 levels deep and has no file identity; not entered")
                         .arg(pathKey)
                         .arg(depth));
        return false;
    }
    // Recorded before listing, so a folder that fails is tried and reported once, even if another
    // path leads to it later.
    for (const QString& key : keys)
        m_processedKeys.insert(key);

    plat::Error error;
    children = folder->listElements(m_processHidden, MivFileUtils::virtualSortCriterion(), m_callback, &error);
    // Failure is judged by the error and not by an empty result, since an empty folder is a valid
    // listing.
    if (!error.isNull()) {
        MIV_LOG_ERROR(QStringLiteral("Flat structure: cannot list %1: %2").arg(pathKey, error.description()));
        QVariantMap info = error.userInfo();
        // A path the error already carries is kept, as it may name the failing item more precisely
        // than the folder does.
        if (!info.contains(QLatin1String(plat::kFilePathErrorKey)))
            info.insert(QLatin1String(plat::kFilePathErrorKey), pathKey);
        m_unreadFolders.append(plat::Error(error.domain(), error.code(), info));
        // Drops whatever was listed before the failure, so an unread folder adds no partial
        // content.
        children.clear();
        return false;
    }
    return true;
}
