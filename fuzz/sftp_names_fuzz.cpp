// A name as an SFTP server lists it, as bytes: a name the listing keeps is
// exactly one component of the listed folder, and the child made from it
// names that folder's entry on the server, byte for byte, never a path
// elsewhere.

#include "FuzzSupport.h"

#include "FileData/MivUrlFileData.h"
#include "FileData/NetFileData/MivSshFileData.h"

#include <QByteArray>
#include <QUrl>

namespace {

bool isOneComponent(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0')
           && !name.contains('\r') && !name.contains('\n');
}

std::string shown(const QByteArray& bytes) { return bytes.toPercentEncoding().toStdString(); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray name(reinterpret_cast<const char*>(data), qsizetype(size));
    const MivSshFileData::ListedName verdict = MivSshFileData::classifyListedName(name);
    if (verdict != MivSshFileData::ListedName::Kept)
        return 0;
    FUZZ_CHECK(isOneComponent(name), shown(name));
    FUZZ_CHECK(!name.startsWith("._"), shown(name));

    static const auto folder = MivUrlFileData::createWithURL<MivSshFileData>(
        QUrl(QStringLiteral("ssh://user@h.test:2222/dir/"), QUrl::StrictMode), false);
    const QUrl url = folder->childURL(name);
    FUZZ_CHECK(url.isValid(), shown(name));
    const auto child = MivUrlFileData::createWithURL<MivSshFileData>(url, false);
    FUZZ_CHECK(child->serverPath() == "/dir/" + name, shown(name), shown(child->serverPath()));
    FUZZ_CHECK(folder->childServerPath(name) == "/dir/" + name, shown(name));
    FUZZ_CHECK(url.host() == QLatin1String("h.test") && url.port() == 2222, shown(name));
    return 0;
}
