/*
 * Paints its colour into the button's icon and opens a dialog on a click; the dialog's pick goes
 * through chooseColor, which updates the swatch and then sends colorChosen.
 */
#include "app/controls/MivColorWell.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

MivColorWell::MivColorWell(QWidget* parent)
    : QToolButton(parent)
{
    setIconSize(QSize(36, 14));
    setAutoRaise(false);
    connect(this, &QToolButton::clicked, this, &MivColorWell::openDialog);
    updateSwatch();
}

MivColorWell::~MivColorWell() = default;

void MivColorWell::setColor(const QColor& color)
{
    m_color = color;
    updateSwatch();
}

void MivColorWell::chooseColor(const QColor& color)
{
    // An invalid colour changes nothing and sends no signal, whereas setColor accepts one to show
    // an empty swatch.
    if (!color.isValid())
        return;
    setColor(color);
    Q_EMIT colorChosen(color);
}

void MivColorWell::openDialog()
{
    // Built on the first click and reused, so the signal is connected once.
    if (!m_dialog) {
        m_dialog = new QColorDialog(this);
        m_dialog->setOption(QColorDialog::DontUseNativeDialog);
        connect(m_dialog, &QColorDialog::colorSelected, this, &MivColorWell::chooseColor);
    }
    m_dialog->setCurrentColor(m_color.isValid() ? m_color : QColor(Qt::black));
    m_dialog->open();
}

void MivColorWell::updateSwatch()
{
    QPixmap swatch(iconSize());
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.setBrush(m_color.isValid() ? QBrush(m_color) : QBrush(Qt::NoBrush));
    // A one-pixel outline extends past its rectangle by a pixel, so 36 by 14 is drawn as 35 by 13.
    painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    painter.end();
    setIcon(QIcon(swatch));
    setToolTip(m_color.isValid() ? m_color.name(QColor::HexRgb) : QString());
}
