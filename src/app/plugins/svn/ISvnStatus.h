#pragma once

#include <QString>

#include <memory>

// One entry of a working copy's status, as a client plug-in or the Git
// integration reports it. Kinds are MivSvnStatusKind values.
class ISvnStatus
{
public:
    virtual ~ISvnStatus() = default;

    virtual QString path() const = 0;
    virtual int textStatus() const = 0;
    virtual int propStatus() const = 0;
    virtual QString textStatusString() const = 0;
    virtual QString propStatusString() const = 0;
    // False for an entry that is not under version control (unversioned, ignored).
    virtual bool isManaged() const = 0;
    virtual bool treeConflict() const = 0;
    virtual QString repositoryRelativePath() const = 0;
};

using ISvnStatusPtr = std::shared_ptr<ISvnStatus>;
