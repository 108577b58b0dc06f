#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class QSplitter;

// Keeps a split view's subview aside while a picture of it stands in its
// place, so a collapse animates one image instead of laying the real view
// out again at every step. The real view lives in a plain widget that is
// never shown, so it stays no window of its own. GUI thread.
class MivSplitViewStorage
{
public:
    MivSplitViewStorage();
    ~MivSplitViewStorage();

    // Puts a snapshot of the subview at the index in its place and answers
    // the snapshot's container (object "snapshotView"); null when the index
    // holds no subview or something is stored already.
    QWidget* store(QSplitter* splitter, int index);
    // Puts the stored view back in place of the container and answers it;
    // null when nothing is stored. The container goes.
    QWidget* restore(QSplitter* splitter);
    QWidget* storedView() const { return m_stored; }
    QWidget* container() const { return m_container; }

private:
    std::unique_ptr<QWidget> m_tempView;
    QPointer<QWidget> m_stored;
    QPointer<QWidget> m_container;
};
