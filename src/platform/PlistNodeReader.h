#pragma once

// Private to plat: the one conversion of libplist trees into Qt values,
// shared by the settings archive (ObjectArchive) and the plain property-list
// reader (PropertyList). Kept out of public headers with the rest of libplist.

#include <QString>
#include <QVariant>

#include <plist/plist.h>

#include <memory>
#include <optional>

namespace plat {

// Seconds from 1970-01-01 to 2001-01-01, the date property lists count from.
inline constexpr qint64 kPlistReferenceDateOffset = 978307200;

struct PlistFree
{
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
// A libplist tree owned as a whole.
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Reads a libplist tree into Qt values: booleans, integers (qint64: libplist
// keeps 64 bits), reals, strings, data, dates (UTC QDateTime), arrays
// (QVariantList) and dictionaries (QVariantMap). The readers of property
// lists differ only in dictionaries (the settings archive reads a tagged one
// as one of its values and unescapes keys) and in whether UIDs and bare keys
// count as values; a subclass says so. The tree is untrusted: nesting deeper
// than the reader's limit, or a kind it does not take, fails, and failure()
// says why.
class PlistNodeReader
{
public:
    // What a UID or a bare key node is: refused, or read as an integer and a
    // string.
    enum class Extras { Refused, Read };

    PlistNodeReader(int maxDepth, Extras extras);
    virtual ~PlistNodeReader() = default;
    PlistNodeReader(const PlistNodeReader&) = delete;
    PlistNodeReader& operator=(const PlistNodeReader&) = delete;

    // The value of node at the given depth (the root is at 0); nullopt when
    // it cannot be read.
    std::optional<QVariant> read(plist_t node, int depth);
    // Why the last read failed; empty when no one said.
    const QString& failure() const { return m_failure; }

    // A string node's text. By pointer and length: plist_get_string_val
    // asserts (aborts the program) on a string with a NUL byte inside. The
    // library keeps nothing reliable past that byte, so the text ends there.
    static QString stringOf(plist_t node);

protected:
    // A dictionary node; by default a plain map (readMap).
    virtual std::optional<QVariant> readDictionary(plist_t node, int depth);
    // Every entry of a dictionary node, keyed by mapKey(its key).
    std::optional<QVariant> readMap(plist_t node, int depth);
    virtual QString mapKey(const QString& key) const { return key; }

    void setFailure(const QString& why) { m_failure = why; }

private:
    int m_maxDepth;
    Extras m_extras;
    QString m_failure;
};

} // namespace plat
