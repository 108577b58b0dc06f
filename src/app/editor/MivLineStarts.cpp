#include "app/editor/MivLineStarts.h"

std::vector<qsizetype> MivLineStarts::lineStarts(QStringView text)
{
    std::vector<qsizetype> starts;
    starts.reserve(size_t(text.size() / 40 + 1));
    starts.push_back(0);
    appendStartsAfterLineEnds(text, 0, starts);
    return starts;
}

void MivLineStarts::appendStartsAfterLineEnds(QStringView text, qsizetype offset, std::vector<qsizetype>& starts)
{
    const char16_t* const begin = text.utf16();
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t c = begin[i];
        if (!isLineEnd(c))
            continue;
        if (c == u'\r' && i + 1 < length && begin[i + 1] == u'\n')
            ++i;
        starts.push_back(offset + i + 1);
    }
}
