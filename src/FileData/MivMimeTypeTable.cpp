#include "FileData/MivMimeTypeTable.h"

#include "platform/Log.h"
#include "platform/NoDestructor.h"
#include "platform/Path.h"
#include "platform/ReadAll.h"

#include <QMimeDatabase>
#include <QMimeType>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVarLengthArray>
#include <QtEndian>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <deque>

namespace {

// The database of this size is about 150 KB; anything far larger is not one.
constexpr qint64 kCacheSizeLimit = 64 * 1024 * 1024;
constexpr quint32 kCaseSensitiveFlag = 0x100;
constexpr quint32 kWeightMask = 0xff;

// Header fields of a cache (all numbers big-endian).
constexpr quint32 kAliasListOffset = 4;
constexpr quint32 kAliasEntrySize = 8;
constexpr quint32 kLiteralListOffset = 12;
constexpr quint32 kReverseSuffixTreeOffset = 16;
constexpr quint32 kGlobListOffset = 20;
constexpr quint32 kEntrySize = 12;

std::atomic<quint64> g_nextTableId{1};

const QString& defaultTypeName()
{
    static const plat::NoDestructor<QString> name(QStringLiteral("application/octet-stream"));
    return *name;
}

// Bounds-checked reads of a cache: offsets in it come from outside.
class CacheBytes
{
public:
    explicit CacheBytes(const QByteArray& bytes) : m_bytes(bytes) {}

    quint64 size() const { return quint64(m_bytes.size()); }

    bool number16(quint64 offset, quint16* value) const
    {
        if (offset + 2 > size())
            return false;
        *value = qFromBigEndian<quint16>(m_bytes.constData() + offset);
        return true;
    }

    bool number32(quint64 offset, quint32* value) const
    {
        if (offset + 4 > size())
            return false;
        *value = qFromBigEndian<quint32>(m_bytes.constData() + offset);
        return true;
    }

    // A NUL-terminated text, read as Latin-1 as QMimeDatabase reads it.
    bool text(quint64 offset, QString* value) const
    {
        if (offset >= size())
            return false;
        const char* start = m_bytes.constData() + offset;
        const void* end = std::memchr(start, '\0', size_t(size() - offset));
        if (!end)
            return false;
        *value = QString::fromLatin1(start, static_cast<const char*>(end) - start);
        return true;
    }

    // Whether count entries of the list entry size fit from offset on.
    bool fits(quint64 offset, quint64 count) const { return offset <= size() && count <= (size() - offset) / kEntrySize; }

private:
    const QByteArray& m_bytes;
};

bool isFile(const QString& path)
{
    struct stat info {};
    return plat::Path::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool readFile(const QString& path, QByteArray* bytes)
{
    const int fd = plat::Path::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const int error = plat::readAll(fd, bytes, kCacheSizeLimit);
    ::close(fd);
    return error == 0;
}

// Whether Qt would read package descriptions from the folder (it does for
// a MIME folder without a usable cache).
bool hasPackageFiles(const QString& directory)
{
    DIR* folder = ::opendir(plat::Path::toNative(directory + QStringLiteral("/packages")).constData());
    if (!folder)
        return false;
    bool found = false;
    while (const struct dirent* entry = ::readdir(folder)) {
        if (QByteArray::fromRawData(entry->d_name, qsizetype(std::strlen(entry->d_name))).endsWith(".xml")) {
            found = true;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

} // namespace

// The matches of one lookup, kept the way QMimeDatabase keeps them: a
// heavier weight replaces what was found, a lighter one is only
// remembered; at equal weight a longer pattern replaces and a shorter one
// is ignored. A type met once is not considered again.
class MivMimeTypeTable::Result
{
public:
    bool isEmpty() const { return m_matching.isEmpty(); }
    const QVarLengthArray<quint32, 4>& matching() const { return m_matching; }

    void add(quint32 type, int weight, qsizetype patternLength)
    {
        if (m_all.contains(type))
            return;
        if (weight < m_weight) {
            m_all.append(type);
            return;
        }
        bool replace = weight > m_weight;
        if (!replace) {
            if (patternLength < m_patternLength)
                return;
            replace = patternLength > m_patternLength;
        }
        if (replace) {
            m_matching.clear();
            m_patternLength = patternLength;
            m_weight = weight;
        }
        if (!m_matching.contains(type)) {
            m_matching.append(type);
            m_all.append(type);
        }
    }

private:
    QVarLengthArray<quint32, 4> m_matching;
    QVarLengthArray<quint32, 8> m_all;
    int m_weight = 0;
    qsizetype m_patternLength = 0;
};

MivMimeTypeTable::MivMimeTypeTable() : m_id(g_nextTableId.fetch_add(1, std::memory_order_relaxed)) {}

const MivMimeTypeTable& MivMimeTypeTable::sharedInstance()
{
    static const plat::NoDestructor<MivMimeTypeTable> table(fromDirectories(
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("mime"), QStandardPaths::LocateDirectory)));
    return *table;
}

MivMimeTypeTable MivMimeTypeTable::fromDirectories(const QStringList& directories)
{
    MivMimeTypeTable table;
    // Qt reads the caches only when allowed to, and adds its own built-in
    // database when no folder has the freedesktop.org one.
    if (!qEnvironmentVariableIsEmpty("QT_NO_MIME_CACHE"))
        table.m_complete = false;
    bool hasFreedesktopDatabase = false;
    for (const QString& directory : directories) {
        if (isFile(directory + QStringLiteral("/packages/freedesktop.org.xml")))
            hasFreedesktopDatabase = true;
        const QString cachePath = directory + QStringLiteral("/mime.cache");
        QByteArray bytes;
        if (isFile(cachePath) && readFile(cachePath, &bytes) && table.addCache(bytes))
            continue;
        if (hasPackageFiles(directory)) {
            MIV_LOG_WARN(QStringLiteral("No usable MIME cache in %1; file types by name come from QMimeDatabase").arg(directory));
            table.m_complete = false;
        }
    }
    if (!hasFreedesktopDatabase)
        table.m_complete = false;
    return table;
}

MivMimeTypeTable MivMimeTypeTable::fromCaches(const QList<QByteArray>& caches)
{
    MivMimeTypeTable table;
    for (const QByteArray& bytes : caches) {
        if (!table.addCache(bytes))
            table.m_complete = false;
    }
    return table;
}

quint32 MivMimeTypeTable::internType(const QString& name)
{
    const auto found = m_typeIndex.constFind(name);
    if (found != m_typeIndex.cend())
        return *found;
    const quint32 index = quint32(m_types.size());
    m_types.push_back(name);
    m_typeIndex.insert(name, index);
    return index;
}

// QMimeDatabase's reading of a pattern: simple forms get their own quick
// test, everything else becomes a regular expression.
MivMimeTypeTable::PatternKind MivMimeTypeTable::patternKind(const QString& pattern)
{
    if (pattern.isEmpty())
        return PatternKind::Other;
    const qsizetype stars = pattern.count(QLatin1Char('*'));
    const bool bracket = pattern.contains(QLatin1Char('['));
    const bool question = pattern.contains(QLatin1Char('?'));
    if (!bracket && !question) {
        if (stars == 1) {
            if (pattern.front() == QLatin1Char('*'))
                return PatternKind::Suffix;
            if (pattern.back() == QLatin1Char('*'))
                return PatternKind::Prefix;
        } else if (stars == 0) {
            return PatternKind::Literal;
        }
    }
    if (pattern == QLatin1String("[0-9][0-9][0-9].vdr"))
        return PatternKind::Vdr;
    if (pattern == QLatin1String("*.anim[1-9j]"))
        return PatternKind::Anim;
    return PatternKind::Other;
}

MivMimeTypeTable::Glob MivMimeTypeTable::makeGlob(const QString& pattern, quint32 type, quint32 flagsAndWeight)
{
    Glob glob;
    glob.caseSensitive = (flagsAndWeight & kCaseSensitiveFlag) != 0;
    // Case-insensitive patterns are compared in lower case, with the name
    // in lower case too.
    glob.pattern = glob.caseSensitive ? pattern : pattern.toLower();
    glob.type = type;
    glob.weight = quint8(flagsAndWeight & kWeightMask);
    glob.kind = patternKind(glob.pattern);
    if (glob.kind == PatternKind::Other) {
        glob.regex = quint32(m_regexPatterns.size());
        m_regexPatterns.append(glob.pattern);
    }
    return glob;
}

bool MivMimeTypeTable::addCache(const QByteArray& bytes)
{
    const CacheBytes cache(bytes);
    quint16 major = 0;
    quint16 minor = 0;
    // The versions Qt reads.
    if (!cache.number16(0, &major) || !cache.number16(2, &minor) || major != 1 || minor < 1 || minor > 2)
        return false;
    quint32 literalList = 0;
    quint32 suffixTree = 0;
    quint32 globList = 0;
    if (!cache.number32(kLiteralListOffset, &literalList) || !cache.number32(kReverseSuffixTreeOffset, &suffixTree)
        || !cache.number32(kGlobListOffset, &globList))
        return false;

    // Types are interned as they are read; a cache that turns out broken
    // leaves a few unused names, which costs nothing.
    Source source;
    const auto readList = [&](quint32 offset, std::vector<Glob>& out) {
        quint32 count = 0;
        if (!cache.number32(offset, &count) || !cache.fits(quint64(offset) + 4, count))
            return false;
        out.reserve(count);
        for (quint32 i = 0; i < count; ++i) {
            const quint64 entry = quint64(offset) + 4 + quint64(kEntrySize) * i;
            quint32 patternOffset = 0;
            quint32 typeOffset = 0;
            quint32 flags = 0;
            QString pattern;
            QString type;
            if (!cache.number32(entry, &patternOffset) || !cache.number32(entry + 4, &typeOffset)
                || !cache.number32(entry + 8, &flags) || !cache.text(patternOffset, &pattern)
                || !cache.text(typeOffset, &type))
                return false;
            out.push_back(makeGlob(pattern, internType(type), flags));
        }
        return true;
    };
    const qsizetype regexesBefore = m_regexPatterns.size();
    if (!readList(literalList, source.literals) || !readList(globList, source.globs)) {
        m_regexPatterns.resize(regexesBefore);
        return false;
    }
    for (quint32 i = 0; i < source.literals.size(); ++i) {
        const Glob& literal = source.literals[i];
        if (literal.kind == PatternKind::Literal)
            source.literalIndex[literal.pattern.toLower()].push_back(i);
        else
            source.otherLiterals.push_back(i);
    }

    // The suffix tree, copied breadth first so that each node's children
    // stay side by side in their order (the lookup searches them by
    // halving). Offsets may point anywhere, even back up the tree: no more
    // nodes than the file could hold are copied.
    const quint64 nodeBudget = cache.size() / kEntrySize;
    if (!cache.number32(suffixTree, &source.rootCount) || !cache.number32(quint64(suffixTree) + 4, &source.rootFirst)
        || !cache.fits(source.rootFirst, source.rootCount) || source.rootCount > nodeBudget) {
        m_regexPatterns.resize(regexesBefore);
        return false;
    }
    struct Pending
    {
        quint32 offset;
        quint32 count;
        quint32 slot;
    };
    std::deque<Pending> pending{{source.rootFirst, source.rootCount, 0}};
    source.nodes.resize(source.rootCount);
    source.rootFirst = 0;
    while (!pending.empty()) {
        const Pending next = pending.front();
        pending.pop_front();
        for (quint32 i = 0; i < next.count; ++i) {
            const quint64 entry = quint64(next.offset) + quint64(kEntrySize) * i;
            quint32 character = 0;
            quint32 a = 0;
            quint32 b = 0;
            if (!cache.number32(entry, &character) || !cache.number32(entry + 4, &a) || !cache.number32(entry + 8, &b)) {
                m_regexPatterns.resize(regexesBefore);
                return false;
            }
            Node node;
            node.character = character;
            if (character == 0) {
                QString type;
                if (!cache.text(a, &type)) {
                    m_regexPatterns.resize(regexesBefore);
                    return false;
                }
                node.first = internType(type);
                node.count = b;
            } else {
                if (!cache.fits(b, a) || source.nodes.size() + quint64(a) > nodeBudget) {
                    m_regexPatterns.resize(regexesBefore);
                    return false;
                }
                node.first = quint32(source.nodes.size());
                node.count = a;
                source.nodes.resize(source.nodes.size() + a);
                pending.push_back({b, a, node.first});
            }
            source.nodes[next.slot + i] = node;
        }
    }
    m_sources.push_back(std::move(source));

    // Aliases; a list that cannot be read only leaves this cache's out.
    quint32 aliasList = 0;
    quint32 aliasCount = 0;
    if (cache.number32(kAliasListOffset, &aliasList) && cache.number32(aliasList, &aliasCount)
        && quint64(aliasCount) <= (cache.size() - std::min<quint64>(cache.size(), quint64(aliasList) + 4)) / kAliasEntrySize) {
        for (quint32 i = 0; i < aliasCount; ++i) {
            const quint64 entry = quint64(aliasList) + 4 + quint64(kAliasEntrySize) * i;
            quint32 aliasOffset = 0;
            quint32 typeOffset = 0;
            QString alias;
            QString type;
            if (!cache.number32(entry, &aliasOffset) || !cache.number32(entry + 4, &typeOffset)
                || !cache.text(aliasOffset, &alias) || !cache.text(typeOffset, &type))
                break;
            if (!m_aliases.contains(alias))
                m_aliases.insert(alias, type);
        }
    }
    return true;
}

bool MivMimeTypeTable::matches(const Glob& glob, const QString& fileName, const QString& lowerFileName) const
{
    const QString& name = glob.caseSensitive ? fileName : lowerFileName;
    const QString& pattern = glob.pattern;
    if (pattern.isEmpty())
        return false;
    switch (glob.kind) {
    case PatternKind::Literal:
        return name == pattern;
    case PatternKind::Suffix:
        return name.endsWith(QStringView(pattern).mid(1));
    case PatternKind::Prefix:
        return name.startsWith(QStringView(pattern).chopped(1));
    case PatternKind::Vdr:
        // QChar::isDigit, as Qt tests it: any decimal digit, not only 0–9.
        return name.size() == 7 && name.at(0).isDigit() && name.at(1).isDigit() && name.at(2).isDigit()
               && QStringView(name).mid(3) == QLatin1String(".vdr");
    case PatternKind::Anim: {
        if (name.size() < 6)
            return false;
        const QChar last = name.back();
        const bool lastFits = (last.isDigit() && last != QLatin1Char('0')) || last == QLatin1Char('j');
        return lastFits && QStringView(name).mid(name.size() - 6, 5) == QLatin1String(".anim");
    }
    case PatternKind::Other: {
        // One compiled expression per pattern and thread: matching with one
        // shared QRegularExpression serialises every thread on its lock.
        struct Compiled
        {
            quint64 table = 0;
            std::vector<QRegularExpression> expressions;
        };
        thread_local Compiled compiled;
        if (compiled.table != m_id) {
            compiled.expressions.clear();
            compiled.expressions.reserve(size_t(m_regexPatterns.size()));
            // Qt's wildcard conversion, case-insensitive as Qt makes it.
            for (const QString& wildcard : m_regexPatterns)
                compiled.expressions.push_back(QRegularExpression::fromWildcard(wildcard));
            compiled.table = m_id;
        }
        // A pattern that converts to no valid expression matches nothing,
        // as in Qt, without Qt's warning on every lookup.
        const QRegularExpression& expression = compiled.expressions[glob.regex];
        return expression.isValid() && expression.match(name).hasMatch();
    }
    }
    return false;
}

// The reverse suffix tree, walked from the name's last character towards
// its first as QMimeDatabase walks it: as deep as the name follows the
// tree (never taking the first character below the top level), then back
// up until a level has leaves that apply. The case-insensitive pass takes
// only leaves that ignore case.
void MivMimeTypeTable::matchSuffixTree(Result& result, const Source& source, const QString& name,
                                       bool caseSensitiveCheck) const
{
    QVarLengthArray<std::pair<quint32, qsizetype>, 16> path;  // matched node, the position before it
    quint32 first = source.rootFirst;
    quint32 count = source.rootCount;
    qsizetype position = name.size() - 1;
    while (position >= 0) {
        const char16_t character = name.at(position).unicode();
        int low = 0;
        int high = int(count) - 1;
        qint64 found = -1;
        while (low <= high) {
            const int middle = (low + high) / 2;
            // Qt compares the tree's characters as UTF-16 units.
            const char16_t unit = char16_t(source.nodes[first + quint32(middle)].character);
            if (unit < character)
                low = middle + 1;
            else if (unit > character)
                high = middle - 1;
            else {
                found = first + quint32(middle);
                break;
            }
        }
        if (found < 0)
            break;
        const Node& node = source.nodes[size_t(found)];
        --position;
        path.append({quint32(found), position});
        // A leaf has no children (only a NUL in a name would reach one).
        if (position <= 0 || node.character == 0)
            break;
        first = node.first;
        count = node.count;
    }
    for (qsizetype level = path.size() - 1; level >= 0; --level) {
        const auto [index, before] = path[level];
        const Node& node = source.nodes[index];
        if (node.character == 0)
            continue;
        bool success = false;
        for (quint32 i = 0; i < node.count; ++i) {
            const Node& leaf = source.nodes[node.first + i];
            if (leaf.character != 0)
                break;
            const bool caseSensitive = (leaf.count & kCaseSensitiveFlag) != 0;
            if (caseSensitiveCheck || !caseSensitive) {
                // The pattern is "*" and the suffix matched.
                result.add(leaf.first, int(leaf.count & kWeightMask), 1 + name.size() - (before + 1));
                success = true;
            }
        }
        if (success)
            return;
    }
}

QString MivMimeTypeTable::lookUp(const QString& fileName) const
{
    if (fileName.isEmpty())
        return QString();
    // Most names are ASCII: lowered on the stack, without an allocation.
    // Others go through QString::toLower, as Qt lowers them.
    QVarLengthArray<QChar, 256> lowered;
    QString lowerFileName;
    const bool ascii = std::all_of(fileName.cbegin(), fileName.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii && fileName.size() <= lowered.capacity()) {
        lowered.resize(fileName.size());
        for (qsizetype i = 0; i < fileName.size(); ++i) {
            const char16_t c = fileName[i].unicode();
            lowered[i] = QChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
        }
        lowerFileName = QString::fromRawData(lowered.constData(), lowered.size());
    } else {
        lowerFileName = fileName.toLower();
    }
    Result result;
    // Each cache in turn adds to the one result: its literal names always,
    // its suffixes and patterns only while nothing matched yet.
    for (const Source& source : m_sources) {
        QVarLengthArray<quint32, 4> literals;
        const auto indexed = source.literalIndex.constFind(lowerFileName);
        if (indexed != source.literalIndex.cend())
            literals.append(indexed->data(), qsizetype(indexed->size()));
        for (const quint32 other : source.otherLiterals)
            literals.append(other);
        if (!source.otherLiterals.empty())
            std::sort(literals.begin(), literals.end());
        for (const quint32 index : literals) {
            const Glob& literal = source.literals[index];
            if (matches(literal, fileName, lowerFileName))
                result.add(literal.type, literal.weight, literal.pattern.size());
        }
        if (result.isEmpty()) {
            matchSuffixTree(result, source, lowerFileName, false);
            if (result.isEmpty())
                matchSuffixTree(result, source, fileName, true);
        }
        if (result.isEmpty()) {
            for (const Glob& glob : source.globs) {
                if (matches(glob, fileName, lowerFileName))
                    result.add(glob.type, glob.weight, glob.pattern.size());
            }
        }
    }
    if (result.isEmpty())
        return QString();
    // Qt sorts the equal matches by name and takes the first.
    const QString* best = nullptr;
    for (const quint32 type : result.matching()) {
        if (!best || m_types[type] < *best)
            best = &m_types[type];
    }
    const QString canonical = m_aliases.value(*best, *best);
    return canonical == defaultTypeName() ? QString() : canonical;
}

QString MivMimeTypeTable::mimeTypeNameForFileName(const QString& fileName) const
{
    if (fileName.endsWith(QLatin1Char('/')))
        return QStringLiteral("inode/directory");
    if (!m_complete) {
        static const plat::NoDestructor<QMimeDatabase> database;
        const QMimeType type = database->mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
        return type.isValid() && !type.isDefault() ? type.name() : QString();
    }
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    return lookUp(slash < 0 ? fileName : fileName.mid(slash + 1));
}
