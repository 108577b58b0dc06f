/*
 * Decides whether a zip can be unpacked whole, by filing its entries in archive order into a
 * MivArchTree and comparing where each one lands with its stored name. The first entry refused
 * ends the loop with its reason. After the loop the tree is asked once more for what shows only
 * when all entries are in it. Nothing is written to disk here: the plan carries what a caller
 * needs to do that.
 */
#include "app/archives/MivZipUnpackPlan.h"

#include "app/archives/MivArchTree.h"
#include "app/archives/MivZipEntry.h"
#include "app/operations/MivLinkText.h"
#include "platform/Path.h"

#include <zip.h>

#include <sys/stat.h>

#include <climits>

namespace {

// A link's text, when the system could hold it as one; null otherwise.
QByteArray linkText(zip_t* archive, zip_uint64_t index)
{
    zip_stat_t info;
    zip_stat_init(&info);
    // PATH_MAX counts the closing NUL, so where it is 4096 a text of 4095 bytes is the longest
    // accepted. Checking first also bounds the buffer below, whatever size the archive states.
    if (zip_stat_index(archive, index, 0, &info) != 0 || !(info.valid & ZIP_STAT_SIZE) || info.size == 0
        || info.size >= PATH_MAX)
        return QByteArray();
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file)
        return QByteArray();
    QByteArray target(qsizetype(info.size), Qt::Uninitialized);
    const zip_int64_t read = zip_fread(file, target.data(), info.size);
    zip_fclose(file);
    // The system would cut a text at a NUL.
    if (read != zip_int64_t(info.size) || target.contains('\0'))
        return QByteArray();
    return target;
}

} // namespace

std::optional<QList<MivZipUnpackPlan::Entry>> MivZipUnpackPlan::plan(zip_t* archive, MivSkippedEntries* refused)
{
    using Reason = MivSkippedEntries::Reason;
    // Returns nullopt so that a refusal is recorded and returned in one statement; the caller may
    // pass no list.
    const auto refuse = [refused](Reason reason, const QString& name) {
        if (refused)
            refused->add(reason, name);
        return std::nullopt;
    };
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    MivArchTree tree;
    QList<Entry> plan;
    for (zip_int64_t i = 0; i < count; ++i) {
        // The raw bytes are taken without libzip's character set conversion, so the checks below
        // judge the name as it is stored.
        const char* rawName = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        QByteArray stored = rawName ? QByteArray(rawName) : QByteArray();
        const QString shown = plat::Path::fromNative(stored);
        Entry entry;
        entry.index = zip_uint64_t(i);
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, entry.index, 0, &system, &attributes);
        // Unix entries keep their mode in the upper 16 bits: 0x81A40000 gives octal 100644, a
        // regular file. For other systems it is 0, and only a trailing slash tells a folder.
        const mode_t unixMode = system == ZIP_OPSYS_UNIX ? mode_t(attributes >> 16) : 0;
        MivZipEntry::Fields fields;
        fields.index = entry.index;
        // The slash is tested first, so it makes a folder even of an entry with link bits. All
        // trailing slashes go, "a/b//" becoming "a/b", and the tree's name gets a single one back.
        if (stored.endsWith('/') || S_ISDIR(unixMode)) {
            entry.kind = Kind::Folder;
            fields.folder = true;
            fields.mode = S_IFDIR | (unixMode & 0777);
            while (stored.endsWith('/'))
                stored.chop(1);
        } else if (S_ISLNK(unixMode)) {
            entry.kind = Kind::Link;
            fields.mode = S_IFLNK | (unixMode & 0777);
        } else {
            fields.mode = S_IFREG | (unixMode & 0777);
        }
        // Only the permission bits are kept; setuid, setgid and sticky are dropped.
        entry.mode = unixMode & 0777;
        const QString path = plat::Path::fromNative(stored);
        fields.name = entry.kind == Kind::Folder ? path + QLatin1Char('/') : path;
        QString text;
        if (entry.kind == Kind::Link) {
            text = plat::Path::fromNative(linkText(archive, entry.index));
            fields.setLinkPath(MivZipEntry::linkPathFor(fields.name, text));
        }
        const MivArchTree::Filed filed = tree.file(std::make_shared<MivZipEntry>(std::move(fields)));
        // Written under its stored name only: a name the tree files
        // elsewhere (an absolute one, one with empty or "." components) is
        // one that another reader may place otherwise.
        if (stored.isEmpty() || !filed.node || MivArchTree::pathOf(filed.node) != path
            || filed.place == MivArchTree::Filed::Place::LeftOut)
            return refuse(Reason::UnsafeName, shown);
        if (filed.place == MivArchTree::Filed::Place::BelowLink)
            return refuse(Reason::BelowLink, path);
        if (!filed.replaced.isEmpty())
            return refuse(Reason::Replaced, filed.replaced.first().at);
        entry.components = stored.split('/');
        // The last component is the link itself, so "a/b/link" passes 2, the number of folders
        // above it.
        if (entry.kind == Kind::Link && !MivLinkText::staysInside(text, int(entry.components.size()) - 1))
            return refuse(Reason::LinkLeavesFolder, path);
        plan.append(entry);
    }
    // What the tree tells of the whole: a later link that a folder written
    // before would lead through, a name an earlier folder keeps.
    MivSkippedEntries told;
    tree.leftOutBelow(tree.root(), told);
    if (told.count() > 0) {
        if (refused)
            refused->addAll(told);
        return std::nullopt;
    }
    return plan;
}
