#pragma once

#include "app/plugins/svn/ISvnStatus.h"

// The status record a client plug-in fills: plain values, made and read on
// one thread. Header-only, so plug-ins need no symbol of the program.
class MivSvnStatusRecord : public ISvnStatus
{
public:
    struct Fields
    {
        QString path;
        int textStatus = 0;
        int propStatus = 0;
        QString textStatusString;
        QString propStatusString;
        bool managed = false;
        bool treeConflict = false;
        QString repositoryRelativePath;
    };

    explicit MivSvnStatusRecord(Fields fields)
        : m_fields(std::move(fields))
    {
    }

    QString path() const override { return m_fields.path; }
    int textStatus() const override { return m_fields.textStatus; }
    int propStatus() const override { return m_fields.propStatus; }
    QString textStatusString() const override { return m_fields.textStatusString; }
    QString propStatusString() const override { return m_fields.propStatusString; }
    bool isManaged() const override { return m_fields.managed; }
    bool treeConflict() const override { return m_fields.treeConflict; }
    QString repositoryRelativePath() const override { return m_fields.repositoryRelativePath; }

    const Fields& fields() const { return m_fields; }

private:
    Fields m_fields;
};
