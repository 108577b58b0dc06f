#include "app/tools/MivToolParamExpander.h"

#include "FileData/MivFileData.h"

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

// Each placeholder in turn, so that one an earlier step inserted is replaced
// by a later step; a value is only made when its placeholder is there (a
// selection may hold a hundred thousand items).
void expandSide(QString& text, const QString& side, const MivToolPanelSelection& panel, bool shellQuote)
{
    const QString paths = QStringLiteral("${%1 selected paths}").arg(side);
    if (text.contains(paths))
        text.replace(paths, joinedWords(panel.selected, &MivFileData::pathKey, shellQuote));
    const QString names = QStringLiteral("${%1 selected names}").arg(side);
    if (text.contains(names))
        text.replace(names, joinedWords(panel.selected, &MivFileData::name, shellQuote));
    const QString context = QStringLiteral("${%1 context path}").arg(side);
    if (text.contains(context)) {
        QString word;
        if (panel.context)
            appendWord(word, panel.context->pathKey(), shellQuote);
        text.replace(context, word);
    }
}

} // namespace

QString MivToolParamExpander::expand(const QString& paramValue, const std::optional<MivToolPanelSelection>& source,
                                     const std::optional<MivToolPanelSelection>& target, bool shellQuote)
{
    QString text = paramValue;
    if (source)
        expandSide(text, QStringLiteral("source"), *source, shellQuote);
    if (target)
        expandSide(text, QStringLiteral("target"), *target, shellQuote);
    return text;
}

QString MivToolParamExpander::shellQuoted(const QString& text)
{
    QString quoted;
    appendWord(quoted, text, true);
    return quoted;
}
