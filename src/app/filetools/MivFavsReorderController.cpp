/*
 * Builds the favourites dialog and passes its edits to a MivFavsReorderModel that holds the
 * working copy. Drags change the model through the table, while the Remove button goes through
 * removeAction() to removeRowsAt(). dataArray() reads the model, not the table, so it works
 * whether or not the window was ever built.
 */
#include "app/filetools/MivFavsReorderController.h"

#include "app/filetools/MivFavsReorderModel.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

MivFavsReorderController::MivFavsReorderController(QList<MivFavsEntryData> favs, QObject* parent)
    : MivModalWindowController(parent)
    , m_model(new MivFavsReorderModel(std::move(favs), this))
{
}

MivFavsReorderController::~MivFavsReorderController() = default;

QList<MivFavsEntryData> MivFavsReorderController::dataArray() const { return m_model->favs(); }

QTableView* MivFavsReorderController::dataTable()
{
    // The table is made in loadWindow(), so the window is asked for before the pointer is read.
    window();
    return m_dataTable;
}

void MivFavsReorderController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Favourites"));
    window->resize(520, 360);
    auto* layout = new QVBoxLayout(window);

    m_dataTable = new QTableView(window);
    m_dataTable->setObjectName(QStringLiteral("dataTable"));
    m_model->setUpTable(m_dataTable);
    m_dataTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A header has sections only once a model is attached, so the per-column modes and the width
    // come after setUpTable().
    QHeaderView* header = m_dataTable->horizontalHeader();
    header->setSectionResizeMode(MivFavsReorderModel::TitleColumn, QHeaderView::Interactive);
    header->setSectionResizeMode(MivFavsReorderModel::PlaceColumn, QHeaderView::Stretch);
    m_dataTable->setColumnWidth(MivFavsReorderModel::TitleColumn, 160);
    layout->addWidget(m_dataTable);

    auto* row = new QHBoxLayout;
    m_removeButton = new QPushButton(tr("Remove"), window);
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    // Keeps Enter on the default button, OK, even when Remove has the focus.
    m_removeButton->setAutoDefault(false);
    connect(m_removeButton, &QPushButton::clicked, this, &MivFavsReorderController::removeAction);
    row->addWidget(m_removeButton);
    row->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, window);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &MivFavsReorderController::okAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivFavsReorderController::cancelAction);
    row->addWidget(buttons);
    layout->addLayout(row);
}

void MivFavsReorderController::removeAction()
{
    if (!m_dataTable)
        return;
    // Plain row numbers are taken before the removal, since model indexes go stale as rows leave.
    // selectedRows() gives just the rows selected across all columns.
    QList<int> rows;
    for (const QModelIndex& index : m_dataTable->selectionModel()->selectedRows())
        rows << index.row();
    m_model->removeRowsAt(rows);
}
