#include "app/archives/MivZipUnpackPlan.h"

#include "platform/Path.h"

#include <zip.h>

#include <sys/stat.h>

#include <algorithm>

namespace {

// Link targets longer than this are not read: no sound link needs them.
constexpr zip_uint64_t kLinkTargetLimit = 4096;

bool isUnsafeComponent(const QByteArray& component)
{
    return component.isEmpty() || component == "." || component == "..";
}

QByteArray linkTarget(zip_t* archive, zip_uint64_t index)
{
    zip_stat_t info;
    zip_stat_init(&info);
    QByteArray target;
    if (zip_stat_index(archive, index, 0, &info) == 0 && (info.valid & ZIP_STAT_SIZE) && info.size < kLinkTargetLimit) {
        if (zip_file_t* file = zip_fopen_index(archive, index, 0)) {
            target.resize(qsizetype(info.size));
            const zip_int64_t read = zip_fread(file, target.data(), info.size);
            zip_fclose(file);
            target.resize(read < 0 ? 0 : qsizetype(read));
        }
    }
    return target;
}

} // namespace

std::optional<QList<QByteArray>> MivZipUnpackPlan::linkDestination(const QList<QByteArray>& linkComponents,
                                                                   const QByteArray& target,
                                                                   const QSet<QByteArray>& links)
{
    if (target.isEmpty() || target.startsWith('/'))
        return std::nullopt;
    QList<QByteArray> at = linkComponents.mid(0, linkComponents.size() - 1);
    const QList<QByteArray> steps = target.split('/');
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QByteArray& step = steps[i];
        if (step.isEmpty() || step == ".")
            continue;
        if (step == "..") {
            if (at.isEmpty())
                return std::nullopt;
            at.removeLast();
            continue;
        }
        at.append(step);
        if (i + 1 < steps.size() && links.contains(at.join('/')))
            return std::nullopt;
    }
    return at;
}

std::optional<QList<MivZipUnpackPlan::Entry>> MivZipUnpackPlan::plan(zip_t* archive, Mode mode, QStringList* refused)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    QList<Entry> named;
    QSet<QByteArray> links;
    bool whole = true;
    const auto refuse = [&](const QByteArray& name) {
        if (refused)
            refused->append(plat::Path::fromNative(name));
        whole = false;
    };
    for (zip_int64_t i = 0; i < count && (whole || mode == Mode::PerEntry); ++i) {
        const char* rawName = zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        QByteArray name = rawName ? QByteArray(rawName) : QByteArray();
        Entry entry;
        entry.index = zip_uint64_t(i);
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, entry.index, 0, &system, &attributes);
        const mode_t unixMode = system == ZIP_OPSYS_UNIX ? mode_t(attributes >> 16) : 0;
        if (name.endsWith('/') || S_ISDIR(unixMode)) {
            entry.kind = Kind::Folder;
            while (name.endsWith('/'))
                name.chop(1);
        } else if (S_ISLNK(unixMode)) {
            entry.kind = Kind::Link;
        }
        entry.mode = unixMode & 0777;
        entry.components = name.split('/');
        if (name.isEmpty() || name.startsWith('/')
            || std::any_of(entry.components.cbegin(), entry.components.cend(), isUnsafeComponent)) {
            refuse(rawName ? QByteArray(rawName) : QByteArray());
            continue;
        }
        if (entry.kind == Kind::Link)
            links.insert(name);
        named.append(entry);
    }
    if (!whole && mode == Mode::WholeArchive)
        return std::nullopt;
    // Every link of the archive counts, wherever it stands: a later link
    // would otherwise turn a folder written before into a way out.
    QList<Entry> plan;
    for (const Entry& entry : std::as_const(named)) {
        bool belowLink = false;
        QByteArray prefix;
        for (qsizetype c = 0; c + 1 < entry.components.size() && !belowLink; ++c) {
            prefix += (c ? "/" : "") + entry.components[c];
            belowLink = links.contains(prefix);
        }
        bool safe = !belowLink;
        if (safe && entry.kind == Kind::Link) {
            const QByteArray target = linkTarget(archive, entry.index);
            safe = !target.contains('\0') && linkDestination(entry.components, target, links).has_value();
        }
        if (!safe) {
            refuse(entry.components.join('/'));
            if (mode == Mode::WholeArchive)
                return std::nullopt;
            continue;
        }
        plan.append(entry);
    }
    return plan;
}
