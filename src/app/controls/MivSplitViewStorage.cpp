#include "app/controls/MivSplitViewStorage.h"

#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

MivSplitViewStorage::MivSplitViewStorage() = default;

MivSplitViewStorage::~MivSplitViewStorage() = default;

QWidget* MivSplitViewStorage::store(QSplitter* splitter, int index)
{
    QWidget* view = splitter ? splitter->widget(index) : nullptr;
    if (!view || m_stored)
        return nullptr;
    const QPixmap snapshot = view->grab();
    auto* container = new QWidget;
    container->setObjectName(QStringLiteral("snapshotView"));
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* image = new QLabel(container);
    image->setPixmap(snapshot);
    // The picture keeps its size and is cut as the extent shrinks; it never
    // asks the splitter for room.
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    image->setMinimumSize(0, 0);
    image->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    layout->addWidget(image);
    container->setMinimumSize(0, 0);
    if (!m_tempView) {
        m_tempView = std::make_unique<QWidget>();
        m_tempView->setAttribute(Qt::WA_DontShowOnScreen);
    }
    splitter->replaceWidget(index, container);
    // The splitter leaves the replaced view without a parent, so the hidden widget takes it over,
    // and deletes it if the storage is destroyed before restore.
    view->setParent(m_tempView.get());
    m_stored = view;
    m_container = container;
    return container;
}

QWidget* MivSplitViewStorage::restore(QSplitter* splitter)
{
    if (!m_stored || !splitter)
        return nullptr;
    QWidget* view = m_stored;
    const int index = m_container ? splitter->indexOf(m_container) : -1;
    if (index >= 0) {
        // Read before the swap, which takes the container out of the splitter; a pane hidden
        // meanwhile stays hidden.
        const bool visible = m_container->isVisibleTo(splitter);
        splitter->replaceWidget(index, view);
        view->setVisible(visible);
        delete m_container.data();
    } else {
        // The container went some other way: the view goes back at the end.
        splitter->addWidget(view);
    }
    m_stored = nullptr;
    // Only after the view has its new parent: the hidden widget would otherwise delete it as its
    // child.
    m_tempView.reset();
    return view;
}
