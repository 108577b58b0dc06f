/*
 * Turns svn's XML into status, info and log records under fixed limits on depth and value size.
 * readInfo and readLog build a Node tree with parseTree and then pick fields by element name,
 * while readStatus takes its records straight from the token stream; both ways put their tokens
 * through refusal. A fault of the document ends the read with nullopt and a reason, whereas a
 * fault of one record leaves out that record alone. Status paths and local info paths must pass
 * isWithin before their record is kept.
 */
#include "app/plugins/svn/MivSvnXmlReader.h"

#include "app/plugins/svn/MivSvnStatusKind.h"
#include "app/plugins/svn/MivSvnStatusRecord.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QXmlStreamReader>

#include <memory>
#include <optional>
#include <vector>

namespace MivSvnXmlReader {

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivSvnXmlReader", text); }

// The document as a small tree: the readers below look records up by
// element names, which keeps each reader a plain walk over its records.
struct Node
{
    QString name;
    QList<QPair<QString, QString>> attributes;
    QString text;
    std::vector<std::unique_ptr<Node>> children;
    // Set by parseTree when an attribute or the text is over the limit. The value itself is not
    // kept, so this flag is the one sign that the node is incomplete.
    bool oversize = false;

    QString attribute(QLatin1String key) const
    {
        for (const auto& [name, value] : attributes) {
            if (name == key)
                return value;
        }
        // A missing attribute reads as empty text, so callers treat missing and empty alike;
        // revisionOf turns both into -1.
        return QString();
    }
    // Looks at direct children only, and the first of that name wins. The pointer is borrowed from
    // the tree and ends with it.
    const Node* child(QLatin1String childName) const
    {
        for (const auto& node : children) {
            if (node->name == childName)
                return node.get();
        }
        return nullptr;
    }
    QString childText(QLatin1String childName) const
    {
        const Node* node = child(childName);
        return node ? node->text : QString();
    }
    // True when this node or one below it held a value over the limit.
    bool anyOversize() const
    {
        // The recursion goes no deeper than kMaxDepth, because parseTree refuses a document nested
        // further.
        if (oversize)
            return true;
        for (const auto& node : children) {
            if (node->anyOversize())
                return true;
        }
        return false;
    }
};

// Why a token ends the reading of svn's output, or none when it may be read:
// a malformed document, a document type or an entity reference (neither
// is in svn's output, and an entity could expand without bound), or an
// element nested past kMaxDepth.
std::optional<QString> refusal(const QXmlStreamReader& xml, QXmlStreamReader::TokenType token, std::size_t depth)
{
    // Both readers call this right after readNext and before they use the token, so an Invalid
    // token never reaches their own switch.
    switch (token) {
    case QXmlStreamReader::Invalid:
        return QStringLiteral("%1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber());
    case QXmlStreamReader::DTD:
        return tr("it declares a document type, which is not accepted");
    // The entities that XML predefines, such as the one for an ampersand, arrive as plain
    // characters and do not come here.
    case QXmlStreamReader::EntityReference:
        return tr("it refers to an entity that is not declared");
    case QXmlStreamReader::StartElement:
        // The depth is the number of elements already open. With a limit of 32 the 32nd level
        // arrives at depth 31 and is read; the 33rd arrives at depth 32 and is refused.
        if (depth >= std::size_t(kMaxDepth))
            return tr("its elements are nested deeper than %1 levels").arg(kMaxDepth);
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// Builds the tree in one pass and returns null with the reason in *error, which may itself be null
// when the caller wants no text. A partly built tree is freed on failure.
std::unique_ptr<Node> parseTree(const QByteArray& document, QLatin1String rootName, QString* error)
{
    QXmlStreamReader xml(document);
    std::unique_ptr<Node> root;
    // The open elements, innermost last. These are borrowed pointers: root or the parent's
    // children own the nodes, and the nodes stay where they are when a children vector grows.
    std::vector<Node*> stack;
    auto fail = [&](const QString& reason) {
        if (error)
            *error = tr("The output of svn could not be read: %1").arg(reason);
        return nullptr;
    };
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (const std::optional<QString> reason = refusal(xml, token, stack.size()))
            return fail(*reason);
        switch (token) {
        case QXmlStreamReader::StartElement: {
            auto node = std::make_unique<Node>();
            node->name = xml.name().toString();
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                // The limit is inclusive: a value of exactly kMaxValueLength is stored, one
                // character more is not. The node still joins the tree, so that anyOversize can
                // find it and its record be dropped.
                if (attribute.value().size() > kMaxValueLength) {
                    node->oversize = true;
                    continue;
                }
                node->attributes.append({attribute.name().toString(), attribute.value().toString()});
            }
            // Taken before the move below, which empties node; the stack needs the address
            // afterwards.
            Node* raw = node.get();
            if (stack.empty()) {
                if (node->name != rootName)
                    return fail(tr("its root is not <%1>").arg(rootName));
                root = std::move(node);
            } else {
                stack.back()->children.push_back(std::move(node));
            }
            stack.push_back(raw);
            break;
        }
        case QXmlStreamReader::EndElement:
            // The stack cannot be empty here, since the stream reader reports an end tag without
            // its start as Invalid.
            stack.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Text outside the root has no node to go to. A node already marked oversize collects
            // nothing more, so a huge value cannot go on using memory.
            if (!stack.empty() && !stack.back()->oversize) {
                Node* node = stack.back();
                // One text may come in several pieces, so the limit is tested on the sum before a
                // piece is added.
                if (node->text.size() + xml.text().size() > kMaxValueLength) {
                    node->oversize = true;
                    node->text.clear();
                } else {
                    node->text.append(xml.text());
                }
            }
            break;
        default:
            break;
        }
    }
    if (!root)
        return fail(tr("it is empty"));
    return root;
}

// svn writes paths in the form it was given them; the client gives absolute
// clean paths, which come back unchanged.
QString cleanPath(const QString& path)
{
    // The size test keeps "/" as it is; "/wc/" becomes "/wc". Comparisons with the queried path
    // rely on both sides having gone through here.
    if (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        return path.chopped(1);
    return path;
}

// Expects a path that isWithin has accepted for this base. "/wc/a/b" under "/wc" drops 3 + 1
// characters and gives "a/b"; the base "/" already ends in its slash, so there just one goes.
QString relativePath(const QString& path, const QString& base)
{
    if (path == base)
        return QString();
    return path.mid(base == QLatin1String("/") ? 1 : base.size() + 1);
}

// NoStatus is among them, so an entry whose status word is unknown counts as unmanaged.
bool isUnmanagedKind(int kind)
{
    return kind == MivSvnStatusKind::Unversioned || kind == MivSvnStatusKind::Ignored || kind == MivSvnStatusKind::None
           || kind == MivSvnStatusKind::NoStatus;
}

// Missing, malformed, negative and overflowing numbers all become -1. readLog drops an entry for
// that, readInfo keeps its record with -1.
qint64 revisionOf(const QString& text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok && value >= 0 ? value : -1;
}

} // namespace

int statusKindOfWord(QStringView word)
{
    // The order is the mapping: a word's index plus one is its number in MivSvnStatusKind, as
    // "modified" at index 7 gives 8. A word put in the middle would shift the ones after it.
    static const char* const words[] = {"none",    "unversioned", "normal",   "added",     "missing",
                                        "deleted", "replaced",    "modified", "merged",    "conflicted",
                                        "ignored", "obstructed",  "external", "incomplete"};
    for (int i = 0; i < int(std::size(words)); ++i) {
        if (word == QLatin1String(words[i]))
            return i + 1;
    }
    return MivSvnStatusKind::NoStatus;
}

QString checkedDate(const QString& text)
{
    // yyyy-MM-ddTHH:mm:ss, an optional fraction of up to nine digits, Z.
    static const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    // The bounds follow from the form: 19 characters up to the seconds plus Z make 20, and a point
    // with nine digits adds 10 to make 30.
    if (text.size() < 20 || text.size() > 30 || !text.endsWith(QLatin1Char('Z')))
        return QString();
    const QString pattern = QStringLiteral("dddd-dd-ddTdd:dd:dd");
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == QLatin1Char('d') ? !isDigit(text[i]) : text[i] != pattern[i])
            return QString();
    }
    // Length of the fraction with its point: 0 when there is none, 7 for six digits. A point
    // without a digit gives 1 and is refused below.
    const qsizetype rest = text.size() - 1 - pattern.size();
    if (rest > 0) {
        if (text[pattern.size()] != QLatin1Char('.') || rest < 2)
            return QString();
        for (qsizetype i = pattern.size() + 1; i < text.size() - 1; ++i) {
            if (!isDigit(text[i]))
                return QString();
        }
    }
    // The pattern checks digits, not the calendar, so a month 13 passes it and is stopped here.
    const QDateTime date = QDateTime::fromString(text.left(pattern.size()), Qt::ISODate);
    if (!date.isValid())
        return QString();
    // The text goes back as it came, with the full fraction, not rebuilt from the parsed date.
    return text;
}

bool isWithin(const QString& path, const QString& base)
{
    // A "." or ".." component could name anything; svn writes none.
    for (const QStringView part : QStringView(path).split(QLatin1Char('/'))) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    // Equality is tested after the component check, so a path with ".." is refused even when the
    // base is spelt the same way.
    if (path == base)
        return true;
    if (base == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    // The slash after the base is what tells a child from a namesake: "/wcx/a" starts with "/wc"
    // but has x at index 3. The root is handled above because its own slash is already the
    // separator.
    return path.size() > base.size() && path.startsWith(base) && path[base.size()] == QLatin1Char('/');
}

// Status answers a record per entry of a working copy, tens of thousands
// for a large folder: it is read as a stream, with the rules parseTree
// applies, and no tree.
std::optional<QList<ISvnStatusPtr>> readStatus(const QByteArray& document, const QString& queriedPath, QString* error)
{
    // The stack holds these in place of nodes. An element gets its kind only under the right
    // parent, so a wc-status that is not directly in an entry counts as Other and sets no field.
    enum class Kind : quint8 { Root, Target, Entry, WcStatus, Other };
    auto fail = [&](const QString& reason) -> std::optional<QList<ISvnStatusPtr>> {
        if (error)
            *error = tr("The output of svn could not be read: %1").arg(reason);
        return std::nullopt;
    };
    const QString base = cleanPath(queriedPath);
    QXmlStreamReader xml(document);
    std::vector<Kind> stack;
    QList<ISvnStatusPtr> records;
    bool sawRoot = false;
    bool sawOwn = false;
    // The entry being read.
    MivSvnStatusRecord::Fields fields;
    bool haveStatus = false;
    bool oversize = false;
    qsizetype textLength = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (const std::optional<QString> reason = refusal(xml, token, stack.size()))
            return fail(*reason);
        switch (token) {
        case QXmlStreamReader::StartElement: {
            const QStringView name = xml.name();
            const Kind parent = stack.empty() ? Kind::Other : stack.back();
            Kind kind = Kind::Other;
            const QXmlStreamAttributes attributes = xml.attributes();
            for (const QXmlStreamAttribute& attribute : attributes)
                oversize = oversize || attribute.value().size() > kMaxValueLength;
            if (stack.empty()) {
                if (name != QLatin1String("status"))
                    return fail(tr("its root is not <%1>").arg(QLatin1String("status")));
                sawRoot = true;
                kind = Kind::Root;
            } else if (parent == Kind::Root && name == QLatin1String("target")) {
                kind = Kind::Target;
            } else if (parent == Kind::Target && name == QLatin1String("entry")) {
                kind = Kind::Entry;
                fields = MivSvnStatusRecord::Fields();
                fields.path = cleanPath(attributes.value(QLatin1String("path")).toString());
                haveStatus = false;
                // This clears what the loop at the top of the case found in this entry's own
                // attributes, which is why they are measured a second time just below.
                oversize = false;
                textLength = 0;
                for (const QXmlStreamAttribute& attribute : attributes)
                    oversize = oversize || attribute.value().size() > kMaxValueLength;
            } else if (parent == Kind::Entry && name == QLatin1String("wc-status") && !haveStatus) {
                kind = Kind::WcStatus;
                haveStatus = true;
                fields.textStatusString = attributes.value(QLatin1String("item")).toString();
                fields.propStatusString = attributes.value(QLatin1String("props")).toString();
                fields.treeConflict = attributes.value(QLatin1String("tree-conflicted")) == QLatin1String("true");
            }
            stack.push_back(kind);
            break;
        }
        case QXmlStreamReader::EndElement: {
            const Kind kind = stack.back();
            stack.pop_back();
            // The record is made at the entry's end, when all its values have been measured. The
            // break leaves the switch, so a dropped entry does not stop the reading, and a second
            // record for the queried path itself is dropped too.
            if (kind != Kind::Entry || oversize || !haveStatus || !isWithin(fields.path, base)
                || (fields.path == base && sawOwn))
                break;
            fields.textStatus = statusKindOfWord(fields.textStatusString);
            fields.propStatus = statusKindOfWord(fields.propStatusString);
            // The text status alone decides this; the property status has no say.
            fields.managed = !isUnmanagedKind(fields.textStatus);
            fields.repositoryRelativePath = relativePath(fields.path, base);
            // Compared before the move below takes the path out of fields.
            const bool own = fields.path == base;
            auto record = std::make_shared<MivSvnStatusRecord>(std::move(fields));
            fields = MivSvnStatusRecord::Fields();
            // The path's own record first, once.
            if (own) {
                sawOwn = true;
                // The queried path leads the list wherever its entry stood in the document; the
                // other records keep their order.
                records.prepend(std::move(record));
            } else {
                records.append(std::move(record));
            }
            break;
        }
        case QXmlStreamReader::Characters:
            // Counts all the text of an entry together, blanks between its elements included, not
            // each element for itself.
            textLength += xml.text().size();
            oversize = oversize || textLength > kMaxValueLength;
            break;
        default:
            break;
        }
    }
    if (!sawRoot)
        return fail(tr("it is empty"));
    return records;
}

std::optional<QList<MivSvnInfo>> readInfo(const QByteArray& document, const QString& queriedPath, QString* error)
{
    const std::unique_ptr<Node> root = parseTree(document, QLatin1String("info"), error);
    if (!root)
        return std::nullopt;
    const QString base = cleanPath(queriedPath);
    // A URL is asked about as it is; only local paths bound the records.
    const bool local = base.startsWith(QLatin1Char('/'));
    // svn writes a path below its working folder (the program's, which it
    // inherits) relative to that folder: "wc/a" for "/home/u/wc/a" asked
    // from "/home/u", "." for the folder itself. The queried path's own
    // entry comes first and tells the folder.
    QString folder;
    QList<MivSvnInfo> result;
    for (const auto& entry : root->children) {
        // One value over the limit anywhere below the entry drops the whole entry.
        if (entry->name != QLatin1String("entry") || entry->anyOversize())
            continue;
        MivSvnInfo info;
        info.path = cleanPath(entry->attribute(QLatin1String("path")));
        if (local && !info.path.startsWith(QLatin1Char('/'))) {
            // Worked out once, from the first relative entry that fits, and kept with its ending
            // slash. With "/home/u/wc/a" queried, the entry "wc/a" chops 4 characters and leaves
            // "/home/u/", so a later "wc/a/b" becomes "/home/u/wc/a/b". A relative entry that
            // comes before the folder is known and does not fit is skipped.
            if (folder.isNull()) {
                if (info.path == QLatin1String("."))
                    folder = base == QLatin1String("/") ? base : base + QLatin1Char('/');
                else if (base.endsWith(QLatin1Char('/') + info.path))
                    folder = base.chopped(info.path.size());
                else
                    continue;
            }
            info.path = info.path == QLatin1String(".") ? cleanPath(folder) : folder + info.path;
        }
        // Tested on the joined path, so a relative entry cannot lead out of the queried path
        // through "..".
        if (local && !isWithin(info.path, base))
            continue;
        info.kind = entry->attribute(QLatin1String("kind"));
        info.revision = revisionOf(entry->attribute(QLatin1String("revision")));
        info.url = entry->childText(QLatin1String("url"));
        if (const Node* repository = entry->child(QLatin1String("repository"))) {
            info.repositoryRoot = repository->childText(QLatin1String("root"));
            info.repositoryUuid = repository->childText(QLatin1String("uuid"));
        }
        if (const Node* wcInfo = entry->child(QLatin1String("wc-info")))
            info.workingCopyRoot = wcInfo->childText(QLatin1String("wcroot-abspath"));
        if (const Node* commit = entry->child(QLatin1String("commit"))) {
            info.lastChangedRevision = revisionOf(commit->attribute(QLatin1String("revision")));
            info.lastChangedAuthor = commit->childText(QLatin1String("author"));
            // An unusable date becomes empty text while the rest of the record stays.
            info.lastChangedDate = checkedDate(commit->childText(QLatin1String("date")));
        }
        result.append(std::move(info));
    }
    return result;
}

std::optional<QList<MivSvnLogsData>> readLog(const QByteArray& document, QString* error)
{
    const std::unique_ptr<Node> root = parseTree(document, QLatin1String("log"), error);
    if (!root)
        return std::nullopt;
    QList<MivSvnLogsData> result;
    for (const auto& entry : root->children) {
        if (entry->name != QLatin1String("logentry") || entry->anyOversize())
            continue;
        MivSvnLogsData data;
        data.revision = revisionOf(entry->attribute(QLatin1String("revision")));
        // A log entry is of no use without its revision, so a missing or malformed number drops
        // it.
        if (data.revision < 0)
            continue;
        data.author = entry->childText(QLatin1String("author"));
        data.date = checkedDate(entry->childText(QLatin1String("date")));
        data.message = entry->childText(QLatin1String("msg"));
        if (const Node* paths = entry->child(QLatin1String("paths"))) {
            // Changed paths keep the document's order, and a path without an action gets an empty
            // one.
            for (const auto& path : paths->children) {
                if (path->name == QLatin1String("path"))
                    data.changedPaths.append({path->text, path->attribute(QLatin1String("action"))});
            }
        }
        result.append(std::move(data));
    }
    return result;
}

} // namespace MivSvnXmlReader
