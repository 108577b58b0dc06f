#pragma once

#include <QLineEdit>
#include <QString>

#include <algorithm>
#include <optional>

// A field for a whole number: digits only, at most maxDigits of them,
// optionally padded with leading zeros, and kept within minValue and
// maxValue once editing ends. A keystroke that would put anything but a
// digit into the field is refused with a beep and changes nothing, wherever
// in the text it would land. GUI thread.
class MivNumericTextField : public QLineEdit
{
    Q_OBJECT

public:
    explicit MivNumericTextField(QWidget* parent = nullptr);

    // Put in when editing ends with an empty field.
    QString defaultString() const { return m_defaultString; }
    void setDefaultString(const QString& text) { m_defaultString = text; }
    // The largest number of characters; 0 for no limit.
    int maxDigits() const { return m_maxDigits; }
    void setMaxDigits(int digits) { m_maxDigits = digits < 0 ? 0 : digits; }
    // The digits a number may hold: 0 up to radix - 1 (10 by default; 8
    // for an octal field, which refuses 8 and 9 as any other character).
    int radix() const { return m_radix; }
    void setRadix(int radix) { m_radix = std::clamp(radix, 2, 10); }
    // Pads the text with leading zeros to maxDigits while typing.
    bool padZeros() const { return m_padZeros; }
    void setPadZeros(bool pad) { m_padZeros = pad; }
    // Bounds applied when editing ends.
    std::optional<qint64> minValue() const { return m_minValue; }
    void setMinValue(std::optional<qint64> value) { m_minValue = value; }
    std::optional<qint64> maxValue() const { return m_maxValue; }
    void setMaxValue(std::optional<qint64> value) { m_maxValue = value; }

    // The text as typing leaves it: the edited text with the insertion point
    // after the edit, or none when the keystroke is refused.
    std::optional<QString> acceptedText(const QString& edited, int* cursor) const;
    // The text once editing ends: the default for an empty text, else the
    // number kept within the bounds.
    QString endedText(const QString& text) const;

Q_SIGNALS:
    // A keystroke was refused (after the beep).
    void keystrokeRefused();

private:
    class Validator;
    void endEditing();

    QString m_defaultString = QStringLiteral("0");
    int m_maxDigits = 0;
    int m_radix = 10;
    bool m_padZeros = false;
    std::optional<qint64> m_minValue;
    std::optional<qint64> m_maxValue;
    // The text last shown, whether typed or set.
    QString m_lastNumber;
};
