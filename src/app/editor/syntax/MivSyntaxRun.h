#pragma once

#include <QtGlobal>

// A run of characters that carry one component's mark: the component's
// number in its definition, counted from 1.
struct MivSyntaxRun
{
    qsizetype start = 0;
    qsizetype length = 0;
    int mark = 0;

    bool operator==(const MivSyntaxRun& other) const = default;
};
