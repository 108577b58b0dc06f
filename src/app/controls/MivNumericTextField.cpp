#include "app/controls/MivNumericTextField.h"

#include "platform/Log.h"

#include <QApplication>
#include <QValidator>

#include <algorithm>

// Every change of the text passes here before the field takes it: an
// answer of Invalid makes the field keep its previous text, and a text
// changed here (shortened, padded) is what the field shows.
class MivNumericTextField::Validator : public QValidator
{
public:
    explicit Validator(MivNumericTextField* field) : QValidator(field), m_field(field) {}

    State validate(QString& input, int& pos) const override
    {
        // The text shown was accepted when it came: a check of it (before
        // Return ends the edit) is no keystroke. (During an edit text()
        // already answers the edited text, so the field keeps its own.)
        if (input == m_field->m_lastNumber)
            return Acceptable;
        const std::optional<QString> accepted = m_field->acceptedText(input, &pos);
        if (!accepted)
            return Invalid;
        input = *accepted;
        return Acceptable;
    }

private:
    MivNumericTextField* m_field;
};

MivNumericTextField::MivNumericTextField(QWidget* parent) : QLineEdit(parent)
{
    setValidator(new Validator(this));
    connect(this, &QLineEdit::inputRejected, this, [this] {
        QApplication::beep();
        Q_EMIT keystrokeRefused();
    });
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { m_lastNumber = text; });
    // Connected first, so the field's own listeners see the final text.
    connect(this, &QLineEdit::editingFinished, this, &MivNumericTextField::endEditing);
}

std::optional<QString> MivNumericTextField::acceptedText(const QString& edited, int* cursor) const
{
    QString text = edited;
    int position = cursor ? *cursor : int(text.size());
    if (!text.isEmpty()) {
        // Digits only: a letter typed between digits would otherwise stay and
        // be read as part of the number.
        const QChar last(u'0' + m_radix - 1);
        if (!std::all_of(text.cbegin(), text.cend(), [last](QChar c) { return c >= QLatin1Char('0') && c <= last; }))
            return std::nullopt;
        // "0" alone is a number; more zeros without another digit are not.
        const bool zeros = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == QLatin1Char('0'); });
        if (zeros && text != QLatin1String("0"))
            return std::nullopt;
        if (m_maxDigits > 0 && text.size() > m_maxDigits) {
            // A digit typed at the end of a full field is dropped; one typed
            // inside it replaces the character after it.
            const int m = std::min(position, m_maxDigits);
            QString shortened = text.left(m);
            if (m < m_maxDigits)
                shortened += text.mid(m + 1);
            text = shortened;
            position = std::min(m, int(text.size()));
        }
    }
    if (m_padZeros && m_maxDigits > 0 && text.size() < m_maxDigits) {
        const int padding = m_maxDigits - int(text.size());
        text.prepend(QString(padding, QLatin1Char('0')));
        position += padding;
    }
    if (cursor)
        *cursor = std::clamp(position, 0, int(text.size()));
    return text;
}

QString MivNumericTextField::endedText(const QString& text) const
{
    if (text.isEmpty()) {
        MIV_LOG_DEBUG(QStringLiteral("Numeric value to be set: %1").arg(m_defaultString));
        return m_defaultString;
    }
    MIV_LOG_DEBUG(QStringLiteral("end editing"));
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (!ok)
        return text;
    if (m_minValue && number < *m_minValue)
        return QString::number(*m_minValue);
    if (m_maxValue && number > *m_maxValue)
        return QString::number(*m_maxValue);
    return text;
}

void MivNumericTextField::endEditing()
{
    const QString ended = endedText(text());
    if (ended != text())
        setText(ended);
}
