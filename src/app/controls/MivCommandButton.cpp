/*
 * Keeps the button out of the focus chain and widens its size hint: 80 becomes 85.
 */
#include "app/controls/MivCommandButton.h"

MivCommandButton::MivCommandButton(const QString& title, QWidget* parent)
    : QPushButton(title, parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
}

QSize MivCommandButton::sizeHint() const
{
    const QSize hint = QPushButton::sizeHint();
    return {hint.width() + kExtraWidth, hint.height()};
}
