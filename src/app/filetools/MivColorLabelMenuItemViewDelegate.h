#pragma once

#include <QStringList>

class MivColorLabelMenuItemView;

// What the colour-label picker asks of whoever opened it: the label and the
// tags of the row the menu was opened for.
class MivColorLabelMenuItemViewDelegate
{
public:
    virtual ~MivColorLabelMenuItemViewDelegate() = default;

    // 0 for none.
    virtual qint64 currentlySelectedLabel(MivColorLabelMenuItemView* view) const = 0;
    virtual QStringList currentlySelectedTags(MivColorLabelMenuItemView* view) const = 0;
};
