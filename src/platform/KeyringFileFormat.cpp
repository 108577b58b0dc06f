/*
 * Turns a list of keyring records into an encrypted file image and back. Writing encodes the
 * records to plain bytes and seals them with AES-256-GCM; reading opens the image first and
 * decodes only after its tag has been verified. The image is the header, a nonce, the ciphertext
 * and the tag, with the header readable but covered by the tag. Each failure on the way answers
 * nullopt without a reason, and write and read wipe their plain list whatever the outcome.
 */
#include "platform/KeyringFileFormat.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

namespace plat {

namespace {

constexpr char kMagic[] = "MIVOKEYR";
constexpr quint8 kVersion = 1;

void putU8(QByteArray& out, quint8 value) { out.append(char(value)); }
void putU16(QByteArray& out, quint16 value)
{
    out.append(char(value & 0xff));
    out.append(char(value >> 8));
}
// Lowest byte first: 0x01020304 is written as 04 03 02 01, whatever the host's byte order.
void putU32(QByteArray& out, quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((value >> shift) & 0xff));
}
// The length goes in front, so a field may hold any bytes, zeros included: "abc" takes 4 + 3 = 7
// bytes and an empty field takes 4.
void putField(QByteArray& out, const QByteArray& field)
{
    putU32(out, quint32(field.size()));
    out.append(field);
}

// Reads fields off the front of the list; every read checks what remains.
class Reader
{
public:
    // Keeps a bare pointer into the bytes, so they must outlive the reader and stay unchanged.
    explicit Reader(const QByteArray& bytes)
        : m_data(reinterpret_cast<const quint8*>(bytes.constData()))
        , m_left(bytes.size())
    {
    }

    bool u8(quint8* value)
    {
        if (m_left < 1)
            return false;
        *value = m_data[0];
        advance(1);
        return true;
    }
    bool u16(quint16* value)
    {
        if (m_left < 2)
            return false;
        *value = quint16(m_data[0] | (m_data[1] << 8));
        advance(2);
        return true;
    }
    bool u32(quint32* value)
    {
        if (m_left < 4)
            return false;
        *value =
            quint32(m_data[0]) | (quint32(m_data[1]) << 8) | (quint32(m_data[2]) << 16) | (quint32(m_data[3]) << 24);
        advance(4);
        return true;
    }
    bool field(QByteArray* value)
    {
        quint32 length = 0;
        // Compared as qint64, so a length of 0xffffffff stays a large positive number and is
        // refused. A refusal here may come after the length was consumed, so a reader that has
        // failed is not to be read further.
        if (!u32(&length) || qint64(length) > m_left)
            return false;
        *value = QByteArray(reinterpret_cast<const char*>(m_data), qsizetype(length));
        advance(length);
        return true;
    }
    qint64 left() const { return m_left; }

private:
    void advance(qint64 count)
    {
        m_data += count;
        m_left -= count;
    }

    const quint8* m_data;
    qint64 m_left;
};

// The fewest bytes an item takes: kind, three empty fields (generic).
constexpr qint64 kMinRecordSize = 1 + 3 * 4;

struct CipherDeleter
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// Takes 8 characters explicitly, leaving out the literal's terminating zero, and adds the version,
// 9 bytes in all. seal and open rely on kHeaderSize for this length, so the two must change
// together.
QByteArray header()
{
    QByteArray bytes(kMagic, 8);
    bytes.append(char(kVersion));
    return bytes;
}

} // namespace

// The field order here is the format: decodeList must read the same fields in the same order.
// Path, port and protocol are present only for Internet items.
QByteArray KeyringFileFormat::encodeList(const std::vector<KeyringRecord>& records)
{
    QByteArray out;
    putU32(out, quint32(records.size()));
    for (const KeyringRecord& record : records) {
        putU8(out, quint8(record.kind));
        putField(out, record.serverOrService);
        putField(out, record.account);
        if (record.kind == KeyringRecord::Kind::Internet) {
            putField(out, record.path);
            putU16(out, record.port);
            putU32(out, record.protocol);
        }
        putField(out, record.secret);
    }
    return out;
}

std::optional<std::vector<KeyringRecord>> KeyringFileFormat::decodeList(const QByteArray& bytes)
{
    Reader reader(bytes);
    quint32 count = 0;
    // Bounds the count before memory is reserved for it. With 30 bytes left, 30 / 13 allows 2
    // items, so a count of 3 is refused at once. Internet items are longer still, so the bound
    // holds for both kinds.
    if (!reader.u32(&count) || qint64(count) > reader.left() / kMinRecordSize)
        return std::nullopt;
    std::vector<KeyringRecord> records;
    records.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        KeyringRecord record;
        quint8 kind = 0;
        if (!reader.u8(&kind))
            return std::nullopt;
        // Checked before the cast, since the kind decides which fields follow.
        if (kind != quint8(KeyringRecord::Kind::Internet) && kind != quint8(KeyringRecord::Kind::Generic))
            return std::nullopt;
        record.kind = KeyringRecord::Kind(kind);
        if (!reader.field(&record.serverOrService) || !reader.field(&record.account))
            return std::nullopt;
        if (record.kind == KeyringRecord::Kind::Internet
            && (!reader.field(&record.path) || !reader.u16(&record.port) || !reader.u32(&record.protocol)))
            return std::nullopt;
        if (!reader.field(&record.secret))
            return std::nullopt;
        records.push_back(std::move(record));
    }
    // Bytes after the last item mean the file is not what was written.
    if (reader.left() != 0)
        return std::nullopt;
    return records;
}

std::optional<QByteArray> KeyringFileFormat::seal(const QByteArray& list, const QByteArray& key)
{
    if (key.size() != kKeySize || list.size() > kMaxFileSize)
        return std::nullopt;
    QByteArray out = header();
    // Fresh random bytes for each seal: GCM loses its protection when a nonce is used twice with
    // the same key.
    QByteArray nonce(kNonceSize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceSize) != 1)
        return std::nullopt;
    out.append(nonce);

    Cipher context(EVP_CIPHER_CTX_new());
    int length = 0;
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce given. The update with a null output feeds the header in as authenticated data,
    // which is not encrypted.
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(nonce.constData()))
               != 1
        || EVP_EncryptUpdate(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(out.constData()),
                             kHeaderSize)
               != 1)
        return std::nullopt;
    const qsizetype start = out.size();
    out.resize(start + list.size() + kTagSize);
    // Taken after the resize, which may move the buffer. GCM ciphertext is as long as its
    // plaintext, so the tag starts exactly list.size() bytes further on.
    auto* cipherText = reinterpret_cast<unsigned char*>(out.data()) + start;
    if (!list.isEmpty()
        && EVP_EncryptUpdate(context.get(), cipherText, &length,
                             reinterpret_cast<const unsigned char*>(list.constData()), int(list.size()))
               != 1)
        return std::nullopt;
    int finalLength = 0;
    // The tag exists only once encryption has been finished, so it is fetched after the final
    // call.
    if (EVP_EncryptFinal_ex(context.get(), cipherText + list.size(), &finalLength) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipherText + list.size()) != 1)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> KeyringFileFormat::open(const QByteArray& file, const QByteArray& key)
{
    // The minimum size keeps cipherLength below from going negative. Comparing the whole header
    // refuses a foreign file and another version alike.
    if (key.size() != kKeySize || file.size() > kMaxFileSize || file.size() < kHeaderSize + kNonceSize + kTagSize
        || !file.startsWith(header()))
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(file.constData());
    const qsizetype cipherLength = file.size() - kHeaderSize - kNonceSize - kTagSize;
    const unsigned char* nonce = bytes + kHeaderSize;
    const unsigned char* cipherText = nonce + kNonceSize;
    // Copied out because the call that sets the tag takes a pointer to mutable data.
    QByteArray tag(reinterpret_cast<const char*>(cipherText + cipherLength), kTagSize);

    Cipher context(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                              nonce)
               != 1
        || EVP_DecryptUpdate(context.get(), nullptr, &length, bytes, kHeaderSize) != 1)
        return std::nullopt;
    QByteArray list(cipherLength, Qt::Uninitialized);
    // What this writes is not yet verified; it counts as plaintext only after the final call
    // accepts the tag.
    if (cipherLength > 0
        && EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(list.data()), &length, cipherText,
                             int(cipherLength))
               != 1) {
        wipe(list);
        return std::nullopt;
    }
    int finalLength = 0;
    // The expected tag must be set before the final call, which does the comparison. A wrong key
    // and a changed header, nonce, ciphertext or tag all fail here in the same way.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1
        || EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(list.data()) + cipherLength,
                               &finalLength)
               != 1) {
        // Nothing of a list whose tag fails may be used, not even in part.
        wipe(list);
        return std::nullopt;
    }
    return list;
}

std::optional<QByteArray> KeyringFileFormat::write(const std::vector<KeyringRecord>& records, const QByteArray& key)
{
    QByteArray list = encodeList(records);
    auto sealed = seal(list, key);
    wipe(list);
    return sealed;
}

std::optional<std::vector<KeyringRecord>> KeyringFileFormat::read(const QByteArray& file, const QByteArray& key)
{
    auto list = open(file, key);
    if (!list)
        return std::nullopt;
    auto records = decodeList(*list);
    // The records hold their own copies of the fields, so they survive the wipe.
    wipe(*list);
    return records;
}

// OPENSSL_cleanse is used because a plain memset on a buffer about to be released may be optimized
// away. The caller's array is empty afterwards in either case.
void KeyringFileFormat::wipe(QByteArray& bytes)
{
    // A shared buffer still serves its other owners; only a sole one is ours to clear.
    if (!bytes.isEmpty() && bytes.isDetached())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace plat
