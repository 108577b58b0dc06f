#include "app/files-table/MivSmallMenuItem.h"

#include <QApplication>
#include <QFont>

namespace {

// A menu item has no indentation of its own: each step is this much space
// in front of the title.
constexpr int kSpacesPerIndentationLevel = 4;

} // namespace

MivSmallMenuItem::MivSmallMenuItem(const QString& title, QObject* parent) : QAction(title, parent), m_title(title)
{
    QFont small = QApplication::font("QMenu");
    small.setPointSizeF(qMax(1.0, small.pointSizeF() - 2));
    setFont(small);
    setCheckable(true);
}

void MivSmallMenuItem::setIndentationLevel(int level)
{
    m_indentationLevel = qMax(0, level);
    setText(QString(m_indentationLevel * kSpacesPerIndentationLevel, QLatin1Char(' ')) + m_title);
}
