#pragma once

#include "app/plugins/svn/ISvnStatus.h"

#include <QString>

// One row of the file selection dialog: a status record and whether the
// user ticked it. Rows start unticked.
class MivSvnSelectData
{
public:
    explicit MivSvnSelectData(ISvnStatusPtr status);

    const ISvnStatusPtr& status() const { return m_status; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }

    QString path() const;
    QString textStat() const;
    QString propStat() const;

private:
    ISvnStatusPtr m_status;
    bool m_selected = false;
};
