#pragma once

#include "app/plugins/svn/ISvnStatus.h"

#include <QString>

// One entry of a Git working copy's status, in the Subversion status kinds
// so the Subversion dialogs and badges serve Git too. The text kind comes
// from the HEAD-to-index change, the property kind from the
// index-to-working-folder change (libgit2's change types, -1 for none).
class MivGitStatus : public ISvnStatus
{
public:
    // workingFolder: the repository's working folder (with or without a
    // trailing "/"); relativePath: the entry's path inside it.
    MivGitStatus(qint64 headToIndexStatus, qint64 indexToWorkDirStatus, const QString& workingFolder,
                 const QString& relativePath);

    // A libgit2 change type (0 unchanged ... 10 conflicted) as a status kind;
    // 0 for anything else. locked: 15.
    static int statusKindFrom(qint64 changeType, bool locked = false);
    // The text of a status kind ("?:Untracked"); empty for 9 and unknown kinds.
    static QString statusString(int kind);

    QString path() const override { return m_path; }
    int textStatus() const override { return m_textStatus; }
    int propStatus() const override { return m_propStatus; }
    QString textStatusString() const override { return statusString(m_textStatus); }
    QString propStatusString() const override { return statusString(m_propStatus); }
    // False when the HEAD-to-index change is "ignored" or "untracked".
    bool isManaged() const override;
    bool treeConflict() const override { return false; }
    QString repositoryRelativePath() const override { return m_repositoryRelativePath; }

    qint64 headToIndexStatus() const { return m_headToIndexStatus; }
    qint64 indexToWorkDirStatus() const { return m_indexToWorkDirStatus; }
    bool locked() const { return false; }
    // The last "/"-separated component of the path.
    QString basename() const;
    QString description() const;

private:
    QString m_repositoryRelativePath;
    QString m_path;
    qint64 m_headToIndexStatus;
    qint64 m_indexToWorkDirStatus;
    int m_textStatus;
    int m_propStatus;
};
