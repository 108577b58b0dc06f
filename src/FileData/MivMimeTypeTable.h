#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// The MIME type of a file by its name alone, with the answer of
// QMimeDatabase::mimeTypeForFile(name, MatchExtension), from tables read once.
//
// QMimeDatabase matches the few real glob patterns ("*.[1-9]",
// "*.so.[0-9]*") by compiling a regular expression on every lookup that
// reaches them, which is every name without a known suffix: a folder of
// such names sorted by kind would wait seconds for it. Here the same
// globs are read once from the database's caches (mime.cache in each MIME
// folder, the files Qt reads too): literal names, the reverse suffix tree,
// then the real patterns, compiled once per thread. They are matched in
// Qt's order and with its weights, pattern-length and case rules, so the
// answers are the same.
//
// When Qt does not read the database from caches alone (a MIME folder
// without a readable cache, QT_NO_MIME_CACHE, no freedesktop.org database
// on disk) the table is incomplete and every lookup asks QMimeDatabase.
// Immutable once built; any thread.
class MivMimeTypeTable
{
public:
    // The table of the MIME folders QMimeDatabase reads ("mime" under each
    // generic data location, most important first), built on first use.
    // Changes to the database while the program runs are seen at its next
    // start.
    static const MivMimeTypeTable& sharedInstance();

    // From the MIME folders given, most important first.
    static MivMimeTypeTable fromDirectories(const QStringList& directories);
    // From the contents of cache files, most important first. Bytes that
    // are not a cache Qt would read leave the table incomplete.
    static MivMimeTypeTable fromCaches(const QList<QByteArray>& caches);

    // Whether the tables answer for the whole database; when not, lookups
    // ask QMimeDatabase.
    bool isComplete() const { return m_complete; }

    // The name of the MIME type that the file name's globs give; null when
    // no glob matches (QMimeDatabase's default type,
    // "application/octet-stream", then). The name is the last component; a
    // path is cut at its last "/".
    QString mimeTypeNameForFileName(const QString& fileName) const;

private:
    // QMimeDatabase's kinds of glob pattern, each matched its own way.
    enum class PatternKind : quint8 { Literal, Suffix, Prefix, Vdr, Anim, Other };
    struct Glob
    {
        QString pattern;
        quint32 type = 0;
        quint32 regex = 0;  // for Other: the index into m_regexPatterns
        quint8 weight = 0;
        bool caseSensitive = false;
        PatternKind kind = PatternKind::Other;
    };
    // A node of the reverse suffix tree; a leaf has character 0 and then
    // holds the type in first and the weight and flags in count.
    struct Node
    {
        // As the cache has it: Qt searches by its low 16 bits but tells
        // leaves by the whole number.
        quint32 character = 0;
        quint32 first = 0;
        quint32 count = 0;
    };
    // What one cache gives: its literal list, suffix tree and glob list.
    struct Source
    {
        std::vector<Glob> literals;
        // Literal entries by their lower-case pattern, as indices in list
        // order; entries of other kinds in the literal list are tried one
        // by one.
        QHash<QString, std::vector<quint32>> literalIndex;
        std::vector<quint32> otherLiterals;
        std::vector<Node> nodes;
        quint32 rootFirst = 0;
        quint32 rootCount = 0;
        std::vector<Glob> globs;
    };
    class Result;
    class CacheReader;

    MivMimeTypeTable();

    static PatternKind patternKind(const QString& pattern);
    bool addCache(const QByteArray& bytes);
    quint32 internType(const QString& name);
    Glob makeGlob(const QString& pattern, quint32 type, quint32 flagsAndWeight);
    bool matches(const Glob& glob, const QString& fileName, const QString& lowerFileName) const;
    void matchSuffixTree(Result& result, const Source& source, const QString& name, bool caseSensitiveCheck) const;
    QString lookUp(const QString& fileName) const;

    std::vector<QString> m_types;
    // Alias -> canonical name, from the caches' alias lists (the more
    // important cache first wins): Qt answers a glob of an alias (a package
    // may give "application/x-pkcs12" a glob of its own) by the canonical type.
    QHash<QString, QString> m_aliases;
    QHash<QString, quint32> m_typeIndex;
    std::vector<Source> m_sources;
    QStringList m_regexPatterns;
    // Tells apart tables whose regular expressions a thread has compiled.
    quint64 m_id = 0;
    bool m_complete = true;
};
