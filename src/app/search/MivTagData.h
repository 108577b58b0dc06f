#pragma once

#include <QString>

// One of the user's file tags: its name and its colour label (0 none, 1 gray,
// 2 green, 3 purple, 4 blue, 5 yellow, 6 red, 7 orange; -1 when it has none).
struct MivTagData
{
    qint64 label = -1;
    QString name;

    bool operator==(const MivTagData& other) const = default;
};
