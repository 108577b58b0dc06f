#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

namespace plat {

// One item of the file store, its texts as UTF-8 bytes.
struct KeyringRecord
{
    enum class Kind : quint8 {
        Internet = 1,
        Generic = 2,
    };

    Kind kind = Kind::Internet;
    QByteArray serverOrService;
    QByteArray account;
    QByteArray path;      // internet items only
    quint16 port = 0;     // internet items only
    quint32 protocol = 0; // internet items only
    QByteArray secret;

    bool operator==(const KeyringRecord& other) const = default;
};

// The file store's file: a header ("MIVOKEYR", format version 1), a random
// 96-bit nonce, the item list sealed with AES-256-GCM (the header is
// authenticated too) and the 128-bit tag. The sealed list is a count and,
// per item, its kind and length-prefixed fields (little-endian).
//
// The file comes from disk and may hold anything: a wrong header, a short
// file or a failed tag rejects it whole, and every length and count of the
// list is checked against the bytes that remain before use.
class KeyringFileFormat
{
public:
    static constexpr int kKeySize = 32;
    static constexpr int kNonceSize = 12;
    static constexpr int kTagSize = 16;
    static constexpr int kHeaderSize = 9;
    // Larger files are refused unread.
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;

    static QByteArray encodeList(const std::vector<KeyringRecord>& records);
    static std::optional<std::vector<KeyringRecord>> decodeList(const QByteArray& bytes);

    // The file's bytes for a list under the key; nullopt when the cipher
    // fails (or the key has the wrong size).
    static std::optional<QByteArray> seal(const QByteArray& list, const QByteArray& key);
    // The list's bytes, or nullopt for anything but a whole, authentic file.
    static std::optional<QByteArray> open(const QByteArray& file, const QByteArray& key);

    // seal and open of a whole item list.
    static std::optional<QByteArray> write(const std::vector<KeyringRecord>& records, const QByteArray& key);
    static std::optional<std::vector<KeyringRecord>> read(const QByteArray& file, const QByteArray& key);

    // Overwrites the bytes in place before a buffer that held secrets goes.
    static void wipe(QByteArray& bytes);
};

} // namespace plat
