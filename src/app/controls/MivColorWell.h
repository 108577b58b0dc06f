#pragma once

#include <QColor>
#include <QColorDialog>
#include <QPointer>
#include <QToolButton>

// A button that shows a colour and lets the user pick another in a colour
// dialog of its own (not modal). setColor only shows a colour; a pick,
// through the dialog or chooseColor, also sends colorChosen. GUI thread.
class MivColorWell : public QToolButton
{
    Q_OBJECT

public:
    explicit MivColorWell(QWidget* parent = nullptr);
    ~MivColorWell() override;

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // As if the user picked the colour.
    void chooseColor(const QColor& color);
    // The dialog, once a click opened it.
    QColorDialog* colorDialog() const { return m_dialog; }

Q_SIGNALS:
    void colorChosen(const QColor& color);

private:
    void openDialog();
    void updateSwatch();

    QColor m_color;
    QPointer<QColorDialog> m_dialog;
};
