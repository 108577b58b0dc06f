#include "app/sidebar/MivSharedFileList.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileUtils.h"
#include "FileData/IMivUrlFile.h"
#include "platform/InotifyHub.h"
#include "platform/Log.h"
#include "platform/Path.h"
#include "platform/PathString.h"
#include "platform/XdgBaseFolder.h"
#include "platform/ReplacingFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

const QString MivSharedFileList::kFavoriteItems = QStringLiteral("com.apple.LSSharedFileList.FavoriteItems");
const QString MivSharedFileList::kFavoriteVolumes = QStringLiteral("com.apple.LSSharedFileList.FavoriteVolumes");
const QString MivSharedFileList::kRecentApplicationItems = QStringLiteral("com.apple.LSSharedFileList.RecentApplications");
const QString MivSharedFileList::kRecentDocumentItems = QStringLiteral("com.apple.LSSharedFileList.RecentDocuments");

namespace {

constexpr qint64 kListReadError = -110;
constexpr qint64 kListWriteError = -111;
constexpr qint64 kListItemMissing = -112;

std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

plat::Error listError(qint64 code, const QString& text, const QString& path, int posixError = 0)
{
    plat::Error error(QString::fromLatin1(MivFileOperationErrorDomain), code,
                      {{QStringLiteral("LocalizedDescription"), text.arg(path)},
                       {QStringLiteral("FilePath"), path}});
    if (posixError != 0)
        error = error.withUnderlyingError(plat::Error(QString::fromLatin1(plat::kPosixErrorDomain), posixError,
                                                      QString::fromLocal8Bit(std::strerror(posixError))));
    return error;
}

QString displayNameForURL(const QUrl& url)
{
    const QString name = url.fileName();
    if (!name.isEmpty())
        return name;
    if (url.isLocalFile())
        return url.path() == QLatin1String("/") ? QStringLiteral("/") : url.path();
    return url.host().isEmpty() ? url.toDisplayString() : url.host();
}

} // namespace

QList<MivSharedFileList::Bookmark> MivSharedFileList::parseBookmarks(const QByteArray& bytes)
{
    QList<Bookmark> marks;
    const QList<QByteArray> lines = bytes.split('\n');
    for (int index = 0; index < lines.size(); ++index) {
        QByteArray line = lines.at(index);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        if (line.size() > kMaxLineLength) {
            MIV_LOG_WARN(QStringLiteral("Bookmarks line %1 skipped: %2 bytes long").arg(index + 1).arg(line.size()));
            continue;
        }
        const auto text = strictUtf8(line);
        if (!text || text->contains(QChar(0))) {
            MIV_LOG_WARN(QStringLiteral("Bookmarks line %1 skipped: not UTF-8 text").arg(index + 1));
            continue;
        }
        const qsizetype space = text->indexOf(QLatin1Char(' '));
        const QString uri = space < 0 ? *text : text->left(space);
        const QUrl url(uri, QUrl::StrictMode);
        // A URL that is not absolute, or a file URL of another host, could
        // name a wrong place.
        if (!url.isValid() || url.scheme().isEmpty() || url.isRelative()
            || (url.scheme() == QLatin1String("file") && !url.host().isEmpty() && url.host() != QLatin1String("localhost"))
            || (url.isLocalFile() && !url.path().startsWith(QLatin1Char('/')))) {
            MIV_LOG_WARN(QStringLiteral("Bookmarks line %1 skipped: not a usable URL").arg(index + 1));
            continue;
        }
        marks.append({url, space < 0 ? QString() : text->mid(space + 1), index});
    }
    return marks;
}

QByteArray MivSharedFileList::bookmarkLine(const QUrl& url, const QString& label)
{
    QByteArray line = url.toEncoded(QUrl::FullyEncoded);
    const QString oneLine = QString(label).replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (!oneLine.isEmpty())
        line += ' ' + oneLine.toUtf8();
    return line;
}

QList<MivSharedFileList::RecentDocument> MivSharedFileList::parseRecentlyUsed(const QByteArray& bytes)
{
    QList<RecentDocument> documents;
    // Decoded first, a bad sequence becoming a replacement character: the
    // reader would otherwise stop at the start of a file holding one
    // anywhere, and the entry that holds it names no file that exists.
    QXmlStreamReader reader(QString::fromUtf8(bytes));
    std::optional<RecentDocument> current;
    int depth = 0;
    int bookmarkDepth = -1;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (reader.name() == QLatin1String("bookmark") && bookmarkDepth < 0) {
                const auto attributes = reader.attributes();
                const QUrl url(attributes.value(QLatin1String("href")).toString(), QUrl::StrictMode);
                if (!url.isValid() || url.scheme().isEmpty()) {
                    MIV_LOG_WARN(QStringLiteral("Recent document skipped at line %1: not a usable URL").arg(reader.lineNumber()));
                    continue;
                }
                bookmarkDepth = depth;
                current = RecentDocument{url, QString(), attributes.value(QLatin1String("modified")).toString()};
            } else if (current && depth == bookmarkDepth + 1 && reader.name() == QLatin1String("title")) {
                current->title = reader.readElementText(QXmlStreamReader::SkipChildElements);
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == bookmarkDepth && current) {
                documents.append(*current);
                current.reset();
                bookmarkDepth = -1;
            }
            --depth;
        }
    }
    if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        MIV_LOG_WARN(QStringLiteral("Recent documents read up to line %1: %2").arg(reader.lineNumber()).arg(reader.errorString()));
    return documents;
}

QString MivSharedFileList::bookmarksPath()
{
    return plat::xdgBaseFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/gtk-3.0/bookmarks");
}

QString MivSharedFileList::recentlyUsedPath()
{
    return plat::xdgBaseFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/recently-used.xbel");
}

std::shared_ptr<MivSharedFileList> MivSharedFileList::create(const QString& type)
{
    QString path;
    if (type == kFavoriteItems)
        path = bookmarksPath();
    else if (type == kRecentDocumentItems)
        path = recentlyUsedPath();
    else if (type != kFavoriteVolumes)
        return nullptr;
    return std::shared_ptr<MivSharedFileList>(new MivSharedFileList(type, path));
}

MivSharedFileList::MivSharedFileList(QString type, QString path)
    : m_type(std::move(type)), m_path(std::move(path))
{
}

MivSharedFileList::~MivSharedFileList()
{
    if (const quint64 id = m_watch.exchange(0))
        plat::InotifyHub::shared().removeWatch(id);
}

quint32 MivSharedFileList::seed() const
{
    if (m_path.isEmpty())
        return 1;
    struct stat status {};
    if (::stat(plat::Path::toNative(m_path).constData(), &status) != 0)
        return 0;
    // Any digest will do that differs when the file was replaced or written.
    const quint64 parts[] = {quint64(status.st_ino), quint64(status.st_size), quint64(status.st_mtim.tv_sec),
                             quint64(status.st_mtim.tv_nsec), quint64(status.st_ctim.tv_sec), quint64(status.st_ctim.tv_nsec)};
    quint64 hash = 1469598103934665603ULL;
    for (quint64 part : parts) {
        hash ^= part;
        hash *= 1099511628211ULL;
    }
    const auto folded = quint32(hash ^ (hash >> 32));
    // 0 stands for a missing file.
    return folded == 0 ? 2 : folded;
}

std::optional<QList<QByteArray>> MivSharedFileList::readLines(plat::Error* error) const
{
    QFile file(m_path);
    if (!file.exists())
        return QList<QByteArray>();
    if (!file.open(QIODevice::ReadOnly)) {
        const int code = errno;
        if (error)
            *error = listError(kListReadError, QStringLiteral("The list of places \"%1\" cannot be read."), m_path, code);
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = listError(kListReadError, QStringLiteral("The list of places \"%1\" cannot be read."), m_path, EIO);
        return std::nullopt;
    }
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.isEmpty())
        return QList<QByteArray>();
    return bytes.split('\n');
}

std::optional<QList<MivSharedFileList::Item>> MivSharedFileList::snapshot(quint32* seed) const
{
    if (seed)
        *seed = this->seed();
    QList<Item> items;
    if (m_type == kFavoriteVolumes) {
        for (const MivFileDataPtr& volume : MivFileUtils::driveVolumes(true)) {
            const auto* addressed = dynamic_cast<const IMivUrlFile*>(volume.get());
            if (!addressed)
                continue;
            items.append({volume->displayName(), addressed->fileURL(), volume});
        }
        return items;
    }
    QFile file(m_path);
    if (!file.exists())
        return items;
    if (!file.open(QIODevice::ReadOnly)) {
        MIV_LOG_WARN(QStringLiteral("The list of places %1 cannot be read: %2").arg(m_path, file.errorString()));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (m_type == kFavoriteItems) {
        for (const Bookmark& mark : parseBookmarks(bytes))
            items.append({mark.label.isEmpty() ? displayNameForURL(mark.url) : mark.label, mark.url, nullptr});
        return items;
    }
    QList<RecentDocument> documents = parseRecentlyUsed(bytes);
    std::stable_sort(documents.begin(), documents.end(),
                     [](const RecentDocument& a, const RecentDocument& b) { return a.modified > b.modified; });
    for (const RecentDocument& document : documents) {
        if (items.size() >= kRecentDocumentCount)
            break;
        // Only places that are still there; the file keeps the others.
        if (document.url.isLocalFile() && !QFile::exists(document.url.toLocalFile()))
            continue;
        items.append({document.title.isEmpty() ? displayNameForURL(document.url) : document.title, document.url, nullptr});
    }
    return items;
}

bool MivSharedFileList::writeLines(const QList<QByteArray>& lines, plat::Error* error) const
{
    const QString folder = plat::PathString::deletingLastPathComponent(m_path);
    plat::Path::makePath(folder, 0700);
    QByteArray bytes = lines.join('\n');
    if (!bytes.isEmpty())
        bytes += '\n';
    plat::ReplacingFile file(m_path);
    plat::Error written;
    if (!file.open(&written) || !file.write(bytes.constData(), bytes.size(), &written) || !file.commit(&written)) {
        if (error)
            *error = listError(kListWriteError, QStringLiteral("The list of places \"%1\" cannot be written."), m_path)
                         .withUnderlyingError(written);
        return false;
    }
    return true;
}

bool MivSharedFileList::edit(const Edit& change, plat::Error* error)
{
    if (!isWritable()) {
        if (error)
            *error = listError(kListWriteError, QStringLiteral("The list of places \"%1\" cannot be changed."), m_type);
        return false;
    }
    auto lines = readLines(error);
    if (!lines)
        return false;
    const QList<Bookmark> marks = parseBookmarks(lines->join('\n'));
    if (!change(*lines, marks, error))
        return false;
    return writeLines(*lines, error);
}

namespace {

// The line index after which a bookmark goes: -1 for the first place, the
// last line when the anchor is gone.
int lineAfter(const QList<MivSharedFileList::Bookmark>& marks, const std::optional<QUrl>& after, int lineCount)
{
    if (!after)
        return -1;
    for (const auto& mark : marks) {
        if (mark.url == *after)
            return mark.line;
    }
    return lineCount - 1;
}

// Lines before the first bookmark (comments, lines this program could not
// read) stay where they are: "first" means before the first bookmark.
int insertionLine(const QList<MivSharedFileList::Bookmark>& marks, const std::optional<QUrl>& after, int lineCount)
{
    if (!after)
        return marks.isEmpty() ? lineCount : marks.first().line;
    return lineAfter(marks, after, lineCount) + 1;
}

} // namespace

bool MivSharedFileList::insertURL(const QUrl& url, const std::optional<QUrl>& after, plat::Error* error)
{
    return edit(
        [&](QList<QByteArray>& lines, const QList<Bookmark>& marks, plat::Error*) {
            lines.insert(insertionLine(marks, after, int(lines.size())), bookmarkLine(url));
            return true;
        },
        error);
}

bool MivSharedFileList::moveURL(const QUrl& url, const std::optional<QUrl>& after, plat::Error* error)
{
    return edit(
        [&](QList<QByteArray>& lines, const QList<Bookmark>& marks, plat::Error* failure) {
            const auto moved = std::find_if(marks.cbegin(), marks.cend(), [&](const Bookmark& mark) { return mark.url == url; });
            if (moved == marks.cend()) {
                if (failure)
                    *failure = listError(kListItemMissing, QStringLiteral("The place \"%1\" is not in the list."),
                                         url.toDisplayString());
                return false;
            }
            if (after && *after == url)
                return true;
            const QByteArray line = lines.at(moved->line);
            int target = insertionLine(marks, after, int(lines.size()));
            lines.removeAt(moved->line);
            if (target > moved->line)
                --target;
            lines.insert(target, line);
            return true;
        },
        error);
}

bool MivSharedFileList::removeURL(const QUrl& url, plat::Error* error)
{
    return edit(
        [&](QList<QByteArray>& lines, const QList<Bookmark>& marks, plat::Error* failure) {
            const auto removed = std::find_if(marks.cbegin(), marks.cend(), [&](const Bookmark& mark) { return mark.url == url; });
            if (removed == marks.cend()) {
                if (failure)
                    *failure = listError(kListItemMissing, QStringLiteral("The place \"%1\" is not in the list."),
                                         url.toDisplayString());
                return false;
            }
            lines.removeAt(removed->line);
            return true;
        },
        error);
}

void MivSharedFileList::watch(std::function<void()> changed)
{
    if (m_path.isEmpty() || m_watch.load() != 0)
        return;
    const quint64 id = plat::InotifyHub::shared().addWatch(
        m_path, std::chrono::milliseconds(200), [changed = std::move(changed)](plat::FileSystemEventBatch) { changed(); });
    quint64 expected = 0;
    if (!m_watch.compare_exchange_strong(expected, id) && id != 0)
        plat::InotifyHub::shared().removeWatch(id);
}
