#include "app/tools/MivToolParamExpander.h"

#include "FileData/MivFileData.h"

#include <iterator>
#include <utility>

namespace {

void appendWord(QString& out, const QString& value, bool shellQuote)
{
    if (!shellQuote) {
        out += value;
        return;
    }
    out += u'\'';
    qsizetype from = 0;
    for (qsizetype quote = value.indexOf(u'\''); quote >= 0; quote = value.indexOf(u'\'', from)) {
        out += QStringView(value).mid(from, quote - from);
        out += QLatin1String("'\\''");
        from = quote + 1;
    }
    out += QStringView(value).mid(from);
    out += u'\'';
}

// The items' values, each a word of its own, separated by single blanks.
QString joinedWords(const QList<MivFileDataPtr>& items, QString (MivFileData::*value)() const, bool shellQuote)
{
    QString out;
    bool first = true;
    for (const MivFileDataPtr& item : items) {
        if (!item)
            continue;
        if (!std::exchange(first, false))
            out += u' ';
        appendWord(out, (item.get()->*value)(), shellQuote);
    }
    return out;
}

enum class Field { SelectedPaths, SelectedNames, ContextPath };

struct Placeholder
{
    QLatin1String text;
    bool source;
    Field field;
};

constexpr Placeholder kPlaceholders[] = {
    {QLatin1String("${source selected paths}"), true, Field::SelectedPaths},
    {QLatin1String("${source selected names}"), true, Field::SelectedNames},
    {QLatin1String("${source context path}"), true, Field::ContextPath},
    {QLatin1String("${target selected paths}"), false, Field::SelectedPaths},
    {QLatin1String("${target selected names}"), false, Field::SelectedNames},
    {QLatin1String("${target context path}"), false, Field::ContextPath},
};

QString fieldValue(const MivToolPanelSelection& panel, Field field, bool shellQuote)
{
    switch (field) {
    case Field::SelectedPaths:
        return joinedWords(panel.selected, &MivFileData::pathKey, shellQuote);
    case Field::SelectedNames:
        return joinedWords(panel.selected, &MivFileData::name, shellQuote);
    case Field::ContextPath: {
        QString word;
        if (panel.context)
            appendWord(word, panel.context->pathKey(), shellQuote);
        return word;
    }
    }
    return {};
}

} // namespace

// One pass over the parameter as typed: what a placeholder inserted is never
// looked at again, so a file named like a placeholder stays that name (and,
// for a shell tool, cannot close the quotes around another value). Each value
// is made once and only when its placeholder is there (a selection may hold a
// hundred thousand items).
QString MivToolParamExpander::expand(const QString& paramValue, const std::optional<MivToolPanelSelection>& source,
                                     const std::optional<MivToolPanelSelection>& target, bool shellQuote)
{
    std::optional<QString> values[std::size(kPlaceholders)];
    QString text;
    text.reserve(paramValue.size());
    qsizetype copied = 0;
    for (qsizetype at = paramValue.indexOf(QLatin1String("${")); at >= 0;) {
        const QStringView rest = QStringView(paramValue).mid(at);
        qsizetype matched = -1;
        for (qsizetype index = 0; index < qsizetype(std::size(kPlaceholders)); ++index) {
            const Placeholder& placeholder = kPlaceholders[index];
            if ((placeholder.source ? source : target) && rest.startsWith(placeholder.text)) {
                matched = index;
                break;
            }
        }
        if (matched < 0) {
            at = paramValue.indexOf(QLatin1String("${"), at + 1);
            continue;
        }
        const Placeholder& placeholder = kPlaceholders[matched];
        if (!values[matched])
            values[matched] = fieldValue(placeholder.source ? *source : *target, placeholder.field, shellQuote);
        text += QStringView(paramValue).mid(copied, at - copied);
        text += *values[matched];
        copied = at + placeholder.text.size();
        at = paramValue.indexOf(QLatin1String("${"), copied);
    }
    text += QStringView(paramValue).mid(copied);
    return text;
}

QString MivToolParamExpander::shellQuoted(const QString& text)
{
    QString quoted;
    appendWord(quoted, text, true);
    return quoted;
}
