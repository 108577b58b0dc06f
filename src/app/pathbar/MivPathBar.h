#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QList>
#include <QWidget>

class QHBoxLayout;
class QToolButton;

// A panel's path bar: one button per folder level of the shown folder, the
// current folder last. It holds the folder weakly and only reports clicks;
// the panel decides what a segment stands for. GUI thread.
class MivPathBar : public QWidget
{
    Q_OBJECT

public:
    struct Segment
    {
        QString title;
        QString path;
        bool operator==(const Segment&) const = default;
    };
    // The segments of a folder's context path (a local path or a URL):
    // "///" and "//" become "/"; a local path starts with the root "/", any
    // other URL gives only its path's components (no root, no host).
    static QList<Segment> segmentsFor(const QString& contextPath);

    explicit MivPathBar(QWidget* parent = nullptr);

    void setContext(const MivFileDataPtr& item);
    MivFileDataPtr context() const { return m_context.lock(); }
    // Builds the segments again from the folder's context path.
    void contextUpdated();
    QList<Segment> segments() const { return m_segments; }
    QList<QToolButton*> segmentButtons() const { return m_buttons; }
    // The last segment stands out while the panel's table has the focus.
    void setActive(bool active);
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void segmentClicked(int index);
    void segmentDoubleClicked(int index);
    // A double click beside the segments: the path editor.
    void editRequested();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void updateLook();

    std::weak_ptr<MivFileData> m_context;
    QList<Segment> m_segments;
    QList<QToolButton*> m_buttons;
    QHBoxLayout* m_layout = nullptr;
    bool m_active = false;
};
