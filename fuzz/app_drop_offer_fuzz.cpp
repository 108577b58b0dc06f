// What another program's drag offers to make on request comes from any
// program of the session. A direct-save offer (the proposed name, the
// answer to the save request, the bytes it gives instead) never makes or
// names a file other than one plain name directly in the folder the drop
// made for it, and never takes a link; an archive-extract offer names a bus
// service and an object path the bus takes, or nothing.
//
// Input: parts separated by "\n": the proposed name, one byte for the
// answer (S, E, F or anything), one byte choosing what the source leaves at
// the target (0 a file, 1 a link to outside, 2 a folder, else nothing), the
// service name, the object path, then the bytes given on E.

#include "FuzzFolder.h"
#include "FuzzSupport.h"

#include "app/dragdrop/IMivDirectSaveSource.h"
#include "app/dragdrop/MivArchiveExtractDrop.h"
#include "app/dragdrop/MivDirectSaveDrop.h"

#include <QMimeData>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The other program: it proposes the name, takes the target and answers.
class Offer : public QMimeData, public IMivDirectSaveSource
{
public:
    QByteArray name;
    char answer = 'F';
    uint8_t leaves = 3;
    QByteArray given;
    QByteArray target;
    QByteArray outside;

    QByteArray proposedName() override { return name; }
    bool setTarget(const QByteArray& fileUrl) override
    {
        target = fileUrl;
        return true;
    }
    QStringList formats() const override
    {
        return {MivDirectSaveDrop::format(), QStringLiteral("application/octet-stream")};
    }
    // The target's path, as the source decodes it.
    QByteArray targetPath() const
    {
        const qsizetype slash = target.startsWith("file://") ? target.indexOf('/', 7) : -1;
        return slash < 0 ? QByteArray() : QByteArray::fromPercentEncoding(target.mid(slash));
    }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override
    {
        if (format == QLatin1String("application/octet-stream"))
            return given;
        if (format != MivDirectSaveDrop::format())
            return QVariant();
        const QByteArray path = targetPath();
        if (!path.isEmpty()) {
            if (leaves == 0)
                ::close(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644));
            else if (leaves == 1)
                (void)::symlink(outside.constData(), path.constData());
            else if (leaves == 2)
                ::mkdir(path.constData(), 0755);
        }
        return QByteArray(1, answer);
    }
};

bool plainName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QByteArray root = fuzz::privateFolder("drop-offer");
    static const QByteArray folder = root + "/saved";
    static const QByteArray outside = root + "/outside";
    fuzz::emptyFolder(root);
    ::mkdir(folder.constData(), 0700);

    fuzz::Input input(data, size);
    Offer offer;
    offer.name = input.part();
    offer.answer = char(input.byte());
    input.part();
    offer.leaves = uint8_t(input.byte());
    input.part();
    const QByteArray service = input.part();
    const QByteArray object = input.part();
    offer.given = input.rest();
    offer.outside = outside;

    const QString saved = MivDirectSaveDrop::receive(&offer, fuzz::text(folder), offer);
    const QList<QByteArray> entries = fuzz::entriesOf(folder);
    if (!saved.isEmpty()) {
        const QByteArray native = plat::Path::toNative(saved);
        FUZZ_CHECK(native.startsWith(folder + '/'), fuzz::show(saved));
        const QByteArray name = native.mid(folder.size() + 1);
        FUZZ_CHECK(plainName(name), fuzz::show(name));
        struct stat st;
        FUZZ_CHECK(::lstat(native.constData(), &st) == 0 && !S_ISLNK(st.st_mode), fuzz::show(saved));
    }
    // Nothing beside the saved file, and nothing outside the folder.
    FUZZ_CHECK(entries.size() <= 1, std::to_string(entries.size()));
    for (const QByteArray& entry : fuzz::entriesOf(root))
        FUZZ_CHECK(entry == "saved", fuzz::show(entry));
    if (!offer.target.isEmpty())
        FUZZ_CHECK(offer.targetPath().startsWith(folder + '/'), fuzz::show(offer.target));

    QMimeData extract;
    extract.setData(QStringLiteral("application/x-kde-ark-dndextract-service"), service);
    extract.setData(QStringLiteral("application/x-kde-ark-dndextract-path"), object);
    if (const auto request = MivArchiveExtractDrop::requestOf(&extract)) {
        FUZZ_CHECK(!request->service.isEmpty() && request->service.size() <= 255, fuzz::show(request->service));
        FUZZ_CHECK(request->objectPath.startsWith(QLatin1Char('/')), fuzz::show(request->objectPath));
        FUZZ_CHECK(!request->objectPath.contains(QLatin1String("..")), fuzz::show(request->objectPath));
        FUZZ_CHECK(!request->objectPath.contains(QLatin1String("//")), fuzz::show(request->objectPath));
    }
    return 0;
}
