#pragma once

#include <QPushButton>

// The push button of the action bar and the toolbars: a rounded button a
// little wider than its title needs, so captions never touch its edges.
class MivCommandButton : public QPushButton
{
    Q_OBJECT

public:
    static constexpr int kExtraWidth = 5;

    explicit MivCommandButton(const QString& title = QString(), QWidget* parent = nullptr);

    QSize sizeHint() const override;
};
