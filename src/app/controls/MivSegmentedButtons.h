#pragma once

#include <QWidget>

class QButtonGroup;
class QHBoxLayout;
class QToolButton;

// A row of separated segments, each a button of its own (the toolbars'
// grouped controls). clicked tells the segment's index.
class MivSegmentedButtons : public QWidget
{
    Q_OBJECT

public:
    explicit MivSegmentedButtons(QWidget* parent = nullptr);

    // Appends a segment; answers its index.
    int addSegment(const QString& label, const QString& toolTip = QString());
    int segmentCount() const;
    QToolButton* segment(int index) const;
    void setSegmentEnabled(int index, bool enabled);
    bool isSegmentEnabled(int index) const;

Q_SIGNALS:
    void clicked(int segment);

private:
    QHBoxLayout* m_row = nullptr;
    QButtonGroup* m_group = nullptr;
};
