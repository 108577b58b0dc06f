/*
 * Keeps the tag definitions in a small SQLite file and turns them into tags and back. The methods
 * share no state and work as steps: seedIfMissing writes the bytes that encode makes of
 * colourTags, loadFromSQLLite fetches such bytes, and parse turns them into a list. Loading opens
 * the file read-only and does not create it, so a first use has to seed before it loads. A new
 * store is built under a temporary name and appears at its path only when complete.
 */
#include "app/search/MivTagStore.h"

#include "app/settings/MivContext.h"

#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/PropertyList.h"
#include "platform/TrustedPlace.h"

#include <QUuid>

#include <sqlite3.h>

#include <sys/stat.h>

#include <cerrno>
#include <unistd.h>

namespace {

constexpr const char* kQuery = "SELECT ZPLISTDATAVALUE FROM ZSYDMANAGEDKEYVALUE WHERE ZKEY = \"FinderTagDict\"";
// Far above any real list of tags; a larger value is not read.
constexpr int kMaxValueBytes = 16 * 1024 * 1024;

// "R&D" becomes "R&amp;D". The entities this makes for the ampersand, the angle brackets and the
// double quote are all predefined in XML, so a name cannot break the property list.
QString escaped(const QString& text) { return text.toHtmlEscaped(); }

} // namespace

QString MivTagStore::defaultPath()
{
    const QString folder = MivContext::programFolderPath();
    // A null path is passed on as the sign for no store: loadFromSQLLite then gives none and
    // seedIfMissing false.
    return folder.isNull() ? QString()
                           : plat::PathString::appendingPathComponent(folder, QStringLiteral("tags.sqlite"));
}

QList<MivTagData> MivTagStore::colourTags()
{
    // The numbers are labels, not positions: Red comes first with label 6. encode and parse keep
    // this order.
    return {{6, QStringLiteral("Red")},   {7, QStringLiteral("Orange")}, {5, QStringLiteral("Yellow")},
            {2, QStringLiteral("Green")}, {4, QStringLiteral("Blue")},   {3, QStringLiteral("Purple")},
            {1, QStringLiteral("Gray")}};
}

QByteArray MivTagStore::encode(const QList<MivTagData>& tags)
{
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                 "<key>FinderTags</key>\n<array>\n");
    for (const MivTagData& tag : tags) {
        // The name goes in through a single arg call, which does not scan what it inserts, so a
        // tag named "%1" stays as it is.
        xml += QStringLiteral("<dict><key>n</key><string>%1</string>").arg(escaped(tag.name));
        // A negative label is left out, and parse gives -1 for a missing one, so a tag without a
        // colour survives the round trip.
        if (tag.label >= 0)
            xml += QStringLiteral("<key>l</key><integer>%1</integer>").arg(tag.label);
        xml += QStringLiteral("</dict>\n");
    }
    xml += QStringLiteral("</array>\n</dict>\n</plist>\n");
    return xml.toUtf8();
}

std::optional<QByteArray> MivTagStore::loadFromSQLLite(const QString& path)
{
    struct stat info
    {};
    // A store another user may have made or may change is not the user's.
    if (path.isEmpty() || plat::Path::stat(path, &info) != 0 || !S_ISREG(info.st_mode)
        || !plat::TrustedPlace::walk(path).isTrusted())
        return std::nullopt;
    sqlite3* db = nullptr;
    const QByteArray native = plat::Path::toNative(path);
    std::optional<QByteArray> result;
    // Without SQLite's own mutex, as the connection lives and ends within this call on one thread.
    if (sqlite3_open_v2(native.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, kQuery, -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW) {
            const int bytes = sqlite3_column_bytes(statement, 0);
            const void* blob = sqlite3_column_blob(statement, 0);
            // Copied here because the pointer belongs to the statement and dies with
            // sqlite3_finalize. An empty value counts as none.
            if (bytes > 0 && bytes <= kMaxValueBytes && blob)
                result = QByteArray(static_cast<const char*>(blob), bytes);
        }
        sqlite3_finalize(statement);
    } else {
        MIV_LOG_INFO(
            QStringLiteral("The tag store %1 cannot be opened: %2").arg(path, QString::fromUtf8(sqlite3_errmsg(db))));
    }
    // Needed after a failed open too, since SQLite usually hands out a handle even then. The
    // statement is finalized before this, as an open one would make the close fail.
    sqlite3_close(db);
    return result;
}

std::optional<QList<MivTagData>> MivTagStore::parse(const QByteArray& data)
{
    if (plat::PropertyList::mayHoldNulText(data))
        return std::nullopt;
    const std::optional<QVariant> value = plat::PropertyList::fromData(data);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariant list = value->toMap().value(QStringLiteral("FinderTags"));
    // An empty array passes this test and gives an empty list, which callers can tell from none.
    if (list.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<MivTagData> tags;
    for (const QVariant& element : list.toList()) {
        // An element that is no dictionary becomes an empty map here, so it has no name and is
        // skipped like a nameless definition.
        const QVariantMap definition = element.toMap();
        const QVariant name = definition.value(QStringLiteral("n"));
        if (name.typeId() != QMetaType::QString || name.toString().isEmpty())
            continue;
        const QVariant label = definition.value(QStringLiteral("l"));
        bool isNumber = false;
        const qint64 number = label.toLongLong(&isNumber);
        // A label of 6 is kept. The text "6" would convert as well, but is turned down by its type
        // and gives -1, as does a missing label.
        tags.append({isNumber && label.typeId() != QMetaType::QString ? number : -1, name.toString()});
    }
    return tags;
}

bool MivTagStore::seedIfMissing(const QString& path, plat::Error* error)
{
    struct stat info
    {};
    if (path.isEmpty())
        return false;
    // lstat does not follow links, so a link at the path counts as a store even if its target is
    // gone, and nothing is made over it. The contents are not looked at.
    if (plat::Path::lstat(path, &info) == 0)
        return true;
    // Made under a name of its own and renamed into place only when
    // complete, so a store is whole or absent.
    const QString folder = plat::PathString::deletingLastPathComponent(path);
    plat::Path::makePath(folder, 0700);
    // In the same folder as the store, because a hard link cannot cross file systems. The fresh
    // UUID keeps two processes from building in the same file.
    const QString temporary = plat::PathString::appendingPathComponent(
        folder, QStringLiteral(".tags-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    sqlite3* db = nullptr;
    bool done = sqlite3_open_v2(plat::Path::toNative(temporary).constData(), &db,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE, nullptr)
                == SQLITE_OK;
    if (done) {
        done =
            sqlite3_exec(
                db, "CREATE TABLE ZSYDMANAGEDKEYVALUE (Z_PK INTEGER PRIMARY KEY, ZKEY VARCHAR, ZPLISTDATAVALUE BLOB)",
                nullptr, nullptr, nullptr)
            == SQLITE_OK;
        sqlite3_stmt* insert = nullptr;
        const QByteArray value = encode(colourTags());
        // Each step runs only if the one before it worked. After an early failure insert is still
        // null, which sqlite3_finalize accepts.
        done = done
               && sqlite3_prepare_v2(
                      db, "INSERT INTO ZSYDMANAGEDKEYVALUE (ZKEY, ZPLISTDATAVALUE) VALUES ('FinderTagDict', ?)", -1,
                      &insert, nullptr)
                      == SQLITE_OK
               && sqlite3_bind_blob(insert, 1, value.constData(), int(value.size()), SQLITE_TRANSIENT) == SQLITE_OK
               && sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_finalize(insert);
    }
    // Read before the close, as the message belongs to the connection.
    const QString reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    // The close stands first so that it runs even when done is already false. A failed close also
    // counts against the store.
    done = sqlite3_close(db) == SQLITE_OK && done;
    // Linked, not renamed: a store another process made meanwhile stays.
    const bool placed =
        done && ::chmod(plat::Path::toNative(temporary).constData(), 0600) == 0
        && (::link(plat::Path::toNative(temporary).constData(), plat::Path::toNative(path).constData()) == 0
            || errno == EEXIST);
    ::unlink(plat::Path::toNative(temporary).constData());
    if (placed)
        return true;
    const QString text = QStringLiteral("The tag store %1 cannot be made: %2").arg(path, reason);
    MIV_LOG_ERROR(text);
    plat::Error::assign(error, plat::Error(QStringLiteral("com.quorvex.MivFileOperationErrorDomain"), -1, text));
    return false;
}
