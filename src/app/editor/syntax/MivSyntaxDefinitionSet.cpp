/*
 * Finds definition files in a list of folders, loads them all and maps file suffixes to them. The
 * constructor walks the folders in the order given, appends a definition for each path found, and
 * only then builds the suffix map, so the load order decides which definition owns a suffix. The
 * map holds indexes into the definition list, which stay valid because nothing is added after
 * construction. One set for the whole program is made on first use and handed out by reference.
 */
#include "app/editor/syntax/MivSyntaxDefinitionSet.h"

#include "app/settings/MivContext.h"
#include "app/settings/MivResourceFolders.h"
#include "app/settings/MivSettingsLocations.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/TrustedPlace.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace {

const QString kFolderName = QStringLiteral("Syntax Definitions");

// The relative paths below the folder, depth first, each level in name
// order; what lies below a link is not entered (a loop could never end).
void collect(const QString& root, const QString& relative, int depth, QStringList& paths)
{
    // The root is depth 0, so folders up to kMaxDepth levels below it are still listed. The file
    // limit counts the paths of one root, as each root starts with an empty list.
    if (depth > MivSyntaxDefinitionSet::kMaxDepth || paths.size() >= MivSyntaxDefinitionSet::kMaxFiles)
        return;
    const QString folder = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
    DIR* dir = ::opendir(plat::Path::toNative(folder).constData());
    if (!dir)
        return;
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        names.append(plat::Path::fromNative(name));
    }
    ::closedir(dir);
    // readdir() promises no order. Sorting makes the load order, and with it the winner of a
    // contested suffix, the same on every run. The folder is already closed here, so the recursion
    // below holds no open handles.
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        // Checked again for each name, because a sub-folder visited in this loop may have filled
        // the list.
        if (paths.size() >= MivSyntaxDefinitionSet::kMaxFiles)
            return;
        const QString path = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        // Hidden entries at the top, and all below a hidden folder there,
        // are not definitions; below an ordinary folder every name counts.
        if (path.startsWith(QLatin1Char('.')))
            continue;
        // Added before its kind is known, so folders are listed too and count towards kMaxFiles.
        paths.append(path);
        struct stat info
        {};
        // lstat() describes a link itself, not its target: a link to a folder stays in the list
        // but fails S_ISDIR.
        if (::lstat(plat::Path::toNative(root + QLatin1Char('/') + path).constData(), &info) == 0
            && S_ISDIR(info.st_mode))
            collect(root, path, depth + 1, paths);
    }
}

} // namespace

QStringList MivSyntaxDefinitionSet::standardFolders()
{
    QStringList folders;
    // The user's own, in the program's data folder, unless another user
    // may have put them there.
    const QString own = plat::PathString::appendingPathComponent(MivSettingsLocations::dataFolderInUse(), kFolderName);
    if (plat::TrustedPlace::walk(own).isTrusted())
        folders << own;
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Only absolute entries count; a relative one would depend on the working directory.
        if (dir.startsWith(QLatin1Char('/')))
            folders << dir + QStringLiteral("/MIVO/") + kFolderName;
    }
    const QString bundled = MivResourceFolders::pathForResource(kFolderName);
    if (!bundled.isEmpty())
        folders << bundled;
    return folders;
}

namespace {

std::unique_ptr<MivSyntaxDefinitionSet>& sharedSet()
{
    // The holder is allocated once and never deleted, so no destructor runs for the set at exit,
    // while resetSharedForTesting() can still empty it.
    static auto* set = new std::unique_ptr<MivSyntaxDefinitionSet>();
    return *set;
}

} // namespace

const MivSyntaxDefinitionSet& MivSyntaxDefinitionSet::shared()
{
    auto& set = sharedSet();
    // The appearance is read only here, so the set keeps the colours of the mode that was active
    // at loading.
    if (!set)
        set = std::make_unique<MivSyntaxDefinitionSet>(standardFolders(), MivContext::isDarkMode());
    return *set;
}

void MivSyntaxDefinitionSet::resetSharedForTesting() { sharedSet().reset(); }

MivSyntaxDefinitionSet::MivSyntaxDefinitionSet(const QStringList& folders, bool dark)
{
    for (const QString& folder : folders)
        addSyntaxFilesForPath(folder, dark);
    for (size_t i = 0; i < m_definitions.size(); ++i) {
        // insert() replaces an existing entry: if definitions 2 and 7 both list a suffix, it ends
        // up at 7.
        for (const QString& suffix : m_definitions[i]->suffixes())
            m_suffixes.insert(suffix, i);
    }
}

MivSyntaxDefinitionSet::~MivSyntaxDefinitionSet() = default;

void MivSyntaxDefinitionSet::addSyntaxFilesForPath(const QString& folder, bool dark)
{
    QStringList paths;
    collect(folder, QString(), 0, paths);
    for (const QString& relative : paths) {
        if (!relative.isEmpty())
            m_definitions.push_back(MivSyntaxDefinition::create(folder + QLatin1Char('/') + relative, dark));
    }
}

std::shared_ptr<MivSyntaxDefinition> MivSyntaxDefinitionSet::definitionForSuffix(const QString& suffix) const
{
    const auto found = m_suffixes.constFind(suffix);
    return found == m_suffixes.cend() ? nullptr : m_definitions[found.value()];
}

std::shared_ptr<MivSyntaxDefinition> MivSyntaxDefinitionSet::definitionForPath(const QString& path) const
{
    const QString extension = plat::PathString::pathExtension(path);
    auto definition = definitionForSuffix(extension);
    MIV_LOG_DEBUG(QStringLiteral("File suffix: %1, syntax index: %2")
                      .arg(extension, definition ? definition->name() : QStringLiteral("(null)")));
    return definition;
}
