/*
 * Turns a pair of libgit2 change types into the status kinds, texts and path that the shared
 * status interface reports. The constructor converts both changes once through statusKindFrom and
 * keeps the raw numbers beside the results, because isManaged tests the raw HEAD-to-index one.
 * Texts are not stored: statusString looks them up from the kind.
 */
#include "app/plugins/git/MivGitStatus.h"

#include "app/plugins/svn/MivSvnStatusKind.h"

#include <QCoreApplication>

MivGitStatus::MivGitStatus(qint64 headToIndexStatus, qint64 indexToWorkDirStatus, const QString& workingFolder,
                           const QString& relativePath)
    : m_repositoryRelativePath(relativePath)
    , m_headToIndexStatus(headToIndexStatus)
    , m_indexToWorkDirStatus(indexToWorkDirStatus)
    , m_textStatus(statusKindFrom(headToIndexStatus))
    , m_propStatus(statusKindFrom(indexToWorkDirStatus))
{
    // The separator is added just where it is missing: "/w" and "/w/" with "a/b.txt" both give
    // "/w/a/b.txt".
    m_path = workingFolder.endsWith(QLatin1Char('/')) ? workingFolder + relativePath
                                                      : workingFolder + QLatin1Char('/') + relativePath;
}

int MivGitStatus::statusKindFrom(qint64 changeType, bool locked)
{
    using namespace MivSvnStatusKind;
    if (locked)
        return Locked;
    // Indexed by change type, so the order must stay libgit2's: 3 gives Modified, while 4 and 5
    // (renamed, copied) both give Replaced.
    static const int kinds[] = {Normal,  Added,       Deleted,    Modified, Replaced,  Replaced,
                                Ignored, Unversioned, Obstructed, NoStatus, Conflicted};
    // Also catches -1, a side without a change, before it could index the table.
    if (changeType < 0 || changeType >= qint64(std::size(kinds)))
        return NoStatus;
    return kinds[changeType];
}

QString MivGitStatus::statusString(int kind)
{
    // Indexed by status kind; an entry moved here would label another kind.
    static const char* const texts[] = {nullptr,         "-:None",     "?:Untracked",  "-:Unmodified",
                                        "A:Added",       "!:Missing",  "D:Deleted",    "R:Renamed or Copied",
                                        "M:Modified",    nullptr,      "C:Conflicted", "I:Ignored",
                                        "~:Type Change", "X:External", "!:Incomplete", "K:Locked"};
    if (kind < 1 || kind >= int(std::size(texts)) || !texts[kind])
        return QString();
    return QCoreApplication::translate("MivGitStatus", texts[kind]);
}

bool MivGitStatus::isManaged() const
{
    // libgit2's change types "ignored" and "untracked".
    return m_headToIndexStatus != 6 && m_headToIndexStatus != 7;
}

QString MivGitStatus::basename() const
{
    const qsizetype slash = m_path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? m_path : m_path.mid(slash + 1);
}

QString MivGitStatus::description() const
{
    return QStringLiteral("Status: [path: %1, status: {%2, %3 - %4}]")
        .arg(m_path)
        .arg(m_propStatus)
        .arg(m_textStatus)
        .arg(textStatusString());
}
