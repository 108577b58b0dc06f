/*
 * Passes the title and parent on to MivCommandButton, with no set-up of its own.
 */
#include "app/controls/MivActionButton.h"

MivActionButton::MivActionButton(const QString& title, QWidget* parent)
    : MivCommandButton(title, parent)
{
}
