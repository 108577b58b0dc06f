// A known-hosts file's bytes, read by our line reader: it never crashes,
// leaks nothing (libssh2 loses memory on every check of a hashed name that is
// no SHA-1 hash, so the reader leaves such lines out), a revoked key is a key
// blob, and a good entry after whatever came before is still found (reading
// the file whole stopped at the first line libssh2 could not parse).

#include "FuzzSupport.h"

#include "FileData/NetFileData/MivKnownHostsFile.h"

#include <libssh2.h>

namespace {

const QByteArray kKey = QByteArray::fromBase64("AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl");
const char* const kHost = "z9q-sentinel.known-hosts.fuzz.test";

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::initialize();
    libssh2_init(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static LIBSSH2_SESSION* session = libssh2_session_init();
    LIBSSH2_KNOWNHOSTS* hosts = libssh2_knownhost_init(session);
    QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
    content += "\n[";
    content += kHost;
    content += "]:2222 ssh-ed25519 " + kKey.toBase64() + "\n";
    QList<int> skipped;
    QList<QByteArray> revoked;
    const int taken = MivKnownHostsFile::readInto(hosts, content, &skipped, &revoked);
    for (const QByteArray& key : revoked) {
        if (key.size() < 4)
            fuzz::fail("a revoked key is a key blob", {fuzz::show(key)});
    }
    if (taken < 1)
        fuzz::fail("the good last line is taken", {std::to_string(taken)});
    for (const int line : skipped) {
        if (line < 1 || line > content.count('\n') + 1)
            fuzz::fail("skipped lines are numbered within the file", {std::to_string(line)});
    }
    const int mask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | LIBSSH2_KNOWNHOST_KEY_ED25519;
    const int result = libssh2_knownhost_checkp(hosts, kHost, 2222, kKey.constData(), size_t(kKey.size()), mask, nullptr);
    if (result != LIBSSH2_KNOWNHOST_CHECK_MATCH)
        fuzz::fail("a good line after anything still matches", {std::to_string(result), fuzz::show(content)});
    libssh2_knownhost_free(hosts);
    return 0;
}
