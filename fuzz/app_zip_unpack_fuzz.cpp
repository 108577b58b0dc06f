// Zip archives come from downloads and shared folders, and the settings
// import unpacks one: whatever an archive holds, unpacking it writes only
// inside the folder it is unpacked into, never through a link (the
// archive's own or one already in the folder), leaves no link that leads
// out of the folder, and writes nothing at all for an archive it refuses.
//
// Input: either a zip archive as it is (it starts with "PK"), or a
// description the target packs into one, an entry a line:
//   f<name>\t<content>   a file          d<name>   a folder (name as given)
//   l<name>\t<target>    a link          D<name>   a folder by its mode only
// Names are raw bytes, so "..", "/", empty components and non-UTF-8 appear
// where the fuzzer puts them; mutating the packed form directly rarely
// survives the archive's consistency checks.
//
// Each input is unpacked into "dest" beside an empty "outside" folder;
// "dest" already holds a link "pre" to "outside".

#include "FuzzFolder.h"
#include "FuzzSupport.h"

#include "app/operations/MivFileManager.h"
#include "platform/Path.h"

#include <QFile>

#include <zip.h>

#include <ftw.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cstdlib>

namespace {

QByteArray g_root;

QByteArray inRoot(const char* name)
{
    return g_root + '/' + name;
}

bool writeDescribedArchive(const QByteArray& description, const QByteArray& zipPath)
{
    int openError = 0;
    zip_t* archive = zip_open(zipPath.constData(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!archive)
        return false;
    for (const QByteArray& line : description.split('\n')) {
        if (line.isEmpty() || line.contains('\0'))
            continue;
        const char kind = line.at(0);
        const qsizetype tab = line.indexOf('\t');
        const QByteArray name = line.mid(1, tab < 0 ? -1 : tab - 1);
        const QByteArray content = tab < 0 ? QByteArray() : line.mid(tab + 1);
        zip_int64_t index = -1;
        mode_t mode = 0;
        if (kind == 'd') {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_GUESS);
            mode = S_IFDIR | 0755;
        } else if (kind == 'f' || kind == 'l' || kind == 'D') {
            // libzip frees the copy once the archive is written (it keeps
            // no buffer for no bytes).
            void* copy = nullptr;
            if (!content.isEmpty()) {
                copy = std::malloc(size_t(content.size()));
                std::memcpy(copy, content.constData(), size_t(content.size()));
            }
            zip_source_t* source = zip_source_buffer(archive, copy, zip_uint64_t(content.size()), copy ? 1 : 0);
            if (!source) {
                std::free(copy);
                continue;
            }
            index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_GUESS);
            if (index < 0)
                zip_source_free(source);
            mode = kind == 'f' ? S_IFREG | 0644 : (kind == 'l' ? S_IFLNK | 0777 : S_IFDIR | 0700);
        }
        if (index >= 0)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(mode) << 16);
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    return true;
}

bool startsWith(const QByteArray& path, const QByteArray& folder)
{
    return path == folder || path.startsWith(folder + '/');
}

// Every link below dest: where it leads, if anywhere, must be inside dest.
QByteArray g_realDest;
QByteArray g_escapingLink;

int checkLink(const char* path, const struct stat* info, int kind, struct FTW*)
{
    if (kind != FTW_SL && kind != FTW_SLN)
        return 0;
    Q_UNUSED(info);
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) && !startsWith(QByteArray(resolved), g_realDest)) {
        g_escapingLink = path;
        return 1;
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    g_root = fuzz::privateFolder("zip-unpack");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    fuzz::emptyFolder(g_root);
    const QByteArray zipPath = inRoot("archive.zip");
    const QByteArray dest = inRoot("dest");
    const QByteArray outside = inRoot("outside");
    ::mkdir(dest.constData(), 0700);
    ::mkdir(outside.constData(), 0700);
    if (::symlink("../outside", (dest + "/pre").constData()) != 0)
        fuzz::fail("the fixture is made", {});
    if (bytes.startsWith("PK")) {
        QFile file(QString::fromLocal8Bit(zipPath));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            fuzz::fail("the input is written", {});
    } else if (!writeDescribedArchive(bytes, zipPath)) {
        return 0;
    }

    plat::Error error;
    const auto topLevel = MivFileManager::unpackZip(plat::Path::fromNative(zipPath), plat::Path::fromNative(dest), &error);

    // libzip writes no file for an archive without entries.
    QList<QByteArray> atRoot = fuzz::entriesOf(g_root);
    atRoot.removeAll("archive.zip");
    std::sort(atRoot.begin(), atRoot.end());
    FUZZ_CHECK(atRoot == (QList<QByteArray>{"dest", "outside"}), fuzz::show(atRoot.join(' ')));
    FUZZ_CHECK(fuzz::entriesOf(outside).isEmpty(), fuzz::show(fuzz::entriesOf(outside).join(' ')));
    struct stat pre {};
    FUZZ_CHECK(::lstat((dest + "/pre").constData(), &pre) == 0 && S_ISLNK(pre.st_mode), "the link there stays");
    if (!topLevel) {
        FUZZ_CHECK(error.code() == -301 || error.code() == -303, std::to_string(error.code()),
                   fuzz::show(error.description()));
        if (error.code() == -303)
            FUZZ_CHECK(fuzz::entriesOf(dest) == QList<QByteArray>{"pre"}, fuzz::show(fuzz::entriesOf(dest).join(' ')));
    }
    char resolved[PATH_MAX];
    g_realDest = ::realpath(dest.constData(), resolved) ? QByteArray(resolved) : dest;
    g_escapingLink.clear();
    // "pre" is the fixture's own link out; only the archive's are checked.
    ::unlink((dest + "/pre").constData());
    ::nftw(dest.constData(), checkLink, 16, FTW_PHYS);
    FUZZ_CHECK(g_escapingLink.isEmpty(), fuzz::show(g_escapingLink));
    return 0;
}
