#pragma once

#include "app/controls/MivCommandButton.h"

// A command button whose caption is built from its own title: the action
// bar puts the key of the matching menu command in front of orgTitle.
class MivActionButton : public MivCommandButton
{
    Q_OBJECT

public:
    explicit MivActionButton(const QString& title = QString(), QWidget* parent = nullptr);

    // The title before any key caption; empty until the caption is first built.
    QString orgTitle() const { return m_orgTitle; }
    void setOrgTitle(const QString& title) { m_orgTitle = title; }

private:
    QString m_orgTitle;
};
