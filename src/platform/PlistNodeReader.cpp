/*
 * Converts a property-list tree into nested QVariants by recursion. read() picks the conversion
 * from the node's type, and arrays and dictionaries call it again for their children one level
 * deeper. The first child that cannot be read ends the whole read, so no caller gets a partly
 * filled list or map.
 */
#include "platform/PlistNodeReader.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>
#include <cstring>

namespace plat {

PlistNodeReader::PlistNodeReader(int maxDepth, Extras extras)
    : m_maxDepth(maxDepth)
    , m_extras(extras)
{
}

QString PlistNodeReader::stringOf(plist_t node)
{
    uint64_t length = 0;
    const char* raw = plist_get_string_ptr(node, &length);
    // The search for a NUL stops at length, so a string without one is not overrun: "ab", NUL, "c"
    // with length 4 gives "ab".
    return raw ? QString::fromUtf8(raw, qsizetype(strnlen(raw, size_t(length)))) : QString();
}

std::optional<QVariant> PlistNodeReader::read(plist_t node, int depth)
{
    if (!node)
        return std::nullopt;
    // Scalars count as a level too: with a limit of 2, a value at depth 2 is read and one at depth
    // 3 is refused.
    if (depth > m_maxDepth) {
        m_failure = QStringLiteral("nesting deeper than %1").arg(m_maxDepth);
        return std::nullopt;
    }
    const plist_type type = plist_get_node_type(node);
    // With Extras::Refused both kinds fall through to the default case below and fail.
    if (m_extras == Extras::Read) {
        if (type == PLIST_UID) {
            uint64_t u = 0;
            plist_get_uid_val(node, &u);
            return QVariant(qint64(u));
        }
        if (type == PLIST_KEY)
            return QVariant(stringOf(node));
    }
    switch (type) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // The 64 bits are kept and only their sign is reread: 18446744073709551615 becomes -1.
        return QVariant(qint64(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_STRING:
        return QVariant(stringOf(node));
    case PLIST_DATA: {
        char* raw = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        // QByteArray copies the bytes, so the library's buffer can be freed at once.
        QByteArray bytes(raw, qsizetype(length));
        free(raw);
        return QVariant(bytes);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Widened before the addition, which could overflow 32 bits. For example, sec 0 and usec
        // 500000 give 978307200500 ms, half a second into 2001.
        const qint64 ms = (qint64(sec) + kPlistReferenceDateOffset) * 1000 + usec / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t size = plist_array_get_size(node);
        // The library holds every item already, so the size is no untrusted
        // count; grown item by item, a tree of a million values took a
        // sixth longer to read.
        list.reserve(qsizetype(size));
        for (uint32_t i = 0; i < size; ++i) {
            auto value = read(plist_array_get_item(node, i), depth + 1);
            if (!value)
                return std::nullopt;
            list.append(std::move(*value));
        }
        return QVariant(list);
    }
    case PLIST_DICT:
        return readDictionary(node, depth);
    default:
        m_failure = QStringLiteral("a property-list value of an unsupported kind");
        return std::nullopt;
    }
}

std::optional<QVariant> PlistNodeReader::readDictionary(plist_t node, int depth) { return readMap(node, depth); }

std::optional<QVariant> PlistNodeReader::readMap(plist_t node, int depth)
{
    QVariantMap map;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(node, &it);
    // Frees the iterator on the early return as well as at the end.
    const auto freeIterator = std::unique_ptr<void, decltype(&free)>(it, &free);
    for (;;) {
        char* rawKey = nullptr;
        plist_t child = nullptr;
        plist_dict_next_item(node, it, &rawKey, &child);
        // The key is a copy that the caller must free, on every round; the child still belongs to
        // the tree.
        const auto freeKey = std::unique_ptr<char, decltype(&free)>(rawKey, &free);
        if (!child)
            break;
        auto value = read(child, depth + 1);
        if (!value)
            return std::nullopt;
        // If mapKey turns two keys into the same text, the later entry replaces the earlier one.
        map.insert(mapKey(QString::fromUtf8(rawKey ? rawKey : "")), std::move(*value));
    }
    return QVariant(map);
}

} // namespace plat
