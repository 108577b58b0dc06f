/*
 * Computes checksums piece by piece, with zlib for the CRC-32 and OpenSSL's EVP interface for the
 * hashes. The constructor settles which one is used: a plain running number or an EVP context that
 * the object owns and frees. update() and text() then branch on the same kind. An unknown kind has
 * neither, so its bytes are dropped and its text is null. A failing context call ends the process
 * through qFatal.
 */
#include "FileData/Extensions/DigestState.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <array>

namespace {

const EVP_MD* builtIn(int kind)
{
    switch (kind) {
    case DigestState::MD5:
        return EVP_md5();
    case DigestState::SHA1:
        return EVP_sha1();
    case DigestState::SHA256:
        return EVP_sha256();
    case DigestState::SHA512:
        return EVP_sha512();
    default:
        return nullptr;
    }
}

// Started with a built-in descriptor, a digest makes OpenSSL 3 look its
// implementation up again at every start, which costs more than hashing a
// small file. Each kind is looked up once and kept for the process.
const EVP_MD* algorithm(int kind)
{
#if OPENSSL_VERSION_MAJOR >= 3
    static const std::array<const EVP_MD*, 4> fetched = [] {
        std::array<const EVP_MD*, 4> made{};
        for (int k = DigestState::MD5; k <= DigestState::SHA512; ++k) {
            const EVP_MD* md = builtIn(k);
            const EVP_MD* found = md ? EVP_MD_fetch(nullptr, EVP_MD_get0_name(md), nullptr) : nullptr;
            // Slot 0 holds MD5 (kind 1) and slot 3 holds SHA512 (kind 4). When the fetch fails,
            // the built-in descriptor takes the slot.
            made[size_t(k - DigestState::MD5)] = found ? found : md;
        }
        return made;
    }();
    if (kind >= DigestState::MD5 && kind <= DigestState::SHA512)
        return fetched[size_t(kind - DigestState::MD5)];
    return nullptr;
#else
    return builtIn(kind);
#endif
}

} // namespace

DigestState::DigestState(int kind)
    : m_kind(kind)
{
    if (kind == CRC32) {
        m_crc = crc32(0L, Z_NULL, 0);
        m_valid = true;
        return;
    }
    const EVP_MD* md = algorithm(kind);
    if (!md)
        return;
    m_context = EVP_MD_CTX_new();
    if (!m_context)
        qFatal("Out of memory for a digest context");
    if (EVP_DigestInit_ex(m_context, md, nullptr) != 1)
        qFatal("EVP_DigestInit_ex failed for a built-in digest");
    m_valid = true;
}

DigestState::~DigestState()
{
    if (m_context)
        EVP_MD_CTX_free(m_context);
}

void DigestState::update(const char* bytes, qint64 length)
{
    // Besides skipping empty input, this keeps a negative length from turning into a huge size_t
    // below.
    if (length <= 0)
        return;
    if (m_kind == CRC32) {
        // zlib's crc32 takes a 32-bit count; feed large buffers in slices.
        const auto* at = reinterpret_cast<const Bytef*>(bytes);
        while (length > 0) {
            // 1 << 30 fits in uInt, so a 3 GiB buffer goes through as three slices, each
            // continuing from the CRC of the one before.
            const uInt slice = uInt(std::min<qint64>(length, 1 << 30));
            m_crc = crc32(m_crc, at, slice);
            at += slice;
            length -= slice;
        }
        return;
    }
    if (m_context && EVP_DigestUpdate(m_context, bytes, size_t(length)) != 1)
        qFatal("EVP_DigestUpdate failed for a built-in digest");
}

QString DigestState::text() const
{
    if (!m_valid)
        return QString();
    // The padding keeps leading zeros: a CRC of 0xBEEF reads 0000BEEF.
    if (m_kind == CRC32)
        return QString::number(qulonglong(m_crc), 16).toUpper().rightJustified(8, QLatin1Char('0'));
    // Finalising ends a context, so it is done on a copy and m_context can still take updates
    // afterwards.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy, m_context) != 1 || EVP_DigestFinal_ex(copy, digest, &length) != 1)
        qFatal("Finishing a copy of a built-in digest failed");
    EVP_MD_CTX_free(copy);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}
