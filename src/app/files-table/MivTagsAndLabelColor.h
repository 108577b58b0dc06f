#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the name cell draws as dots: a row's tag names and its label number.
struct MivTagsAndLabelColor
{
    QStringList tags;
    qint64 labelColor = 0;

    MivTagsAndLabelColor() = default;
    MivTagsAndLabelColor(QStringList t, std::optional<qint64> label)
        : tags(std::move(t))
        , labelColor(label.value_or(0))
    {
    }

    QString description() const
    {
        return QStringLiteral("TAGS-COLOR: (%1), %2").arg(tags.join(QStringLiteral(", ")), QString::number(labelColor));
    }
};
