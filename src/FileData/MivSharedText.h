#pragma once

#include <QSharedData>
#include <QString>

// An immutable text held in one pointer, shared by its copies. A listing
// keeps one per item (the address of a URL item, most often the folder that
// all the items of one listing share), and a QString takes three words of
// every item. Null and empty texts stay distinct.
class MivSharedText
{
public:
    MivSharedText() = default;
    explicit MivSharedText(const QString& text)
        : _d(text.isNull() ? nullptr : new Data(text))
    {
    }

    // The text; a null QString for a null text.
    const QString& text() const { return _d ? _d->text : nullText(); }

private:
    struct Data : QSharedData
    {
        explicit Data(const QString& value)
            : text(value)
        {
        }
        const QString text;
    };

    static const QString& nullText()
    {
        static const QString null;
        return null;
    }

    QExplicitlySharedDataPointer<const Data> _d;
};
