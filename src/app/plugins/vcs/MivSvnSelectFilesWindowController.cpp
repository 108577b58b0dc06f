/*
 * Shows status records in a table with ticks and hands back the ticked ones, together with an
 * optional message. The constructor already fills the model, while the widgets come later in
 * loadWindow(), which builds the window around that same model; until then the widget pointers are
 * null. The ticks live in the model's rows, not in the view. The getters for rows, paths and
 * records share one pass over them, so they agree on content and order.
 */
#include "app/plugins/vcs/MivSvnSelectFilesWindowController.h"

#include "app/plugins/vcs/MivSvnSelectModel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

MivSvnSelectFilesWindowController::MivSvnSelectFilesWindowController(const QList<ISvnStatusPtr>& records,
                                                                     quint64 options, bool forGit, QObject* parent)
    : MivModalWindowController(parent)
    , m_options(options)
    , m_forGit(forGit)
{
    m_model = new MivSvnSelectModel(this);
    m_model->setForGit(forGit);
    setData(records);
}

MivSvnSelectFilesWindowController::~MivSvnSelectFilesWindowController() = default;

// The constructor calls this before the widgets exist, so at that point the rows are just stored,
// unticked. Once the table is there, the new rows are scrolled into view and the box's state goes
// to every row, which replaces ticks set by hand on the older ones.
void MivSvnSelectFilesWindowController::setData(const QList<ISvnStatusPtr>& records)
{
    m_model->append(records);
    if (!m_table)
        return;
    m_table->scrollToBottom();
    doSelectAll(m_selectAll->isChecked());
}

void MivSvnSelectFilesWindowController::doSelectAll(bool selected)
{
    m_model->setAllSelected(selected);
    // Keeps the box in step when the call comes from code. After a click the states already match,
    // and setChecked() does not emit clicked, so this cannot call itself again.
    if (m_selectAll && m_selectAll->isChecked() != selected)
        m_selectAll->setChecked(selected);
}

QList<MivSvnSelectData> MivSvnSelectFilesWindowController::selectedObjects() const
{
    QList<MivSvnSelectData> ticked;
    for (const MivSvnSelectData& row : m_model->rows()) {
        if (row.selected())
            ticked.append(row);
    }
    return ticked;
}

QStringList MivSvnSelectFilesWindowController::selectedPaths() const
{
    QStringList paths;
    for (const MivSvnSelectData& row : selectedObjects())
        paths.append(row.path());
    return paths;
}

QList<ISvnStatusPtr> MivSvnSelectFilesWindowController::selectedData() const
{
    QList<ISvnStatusPtr> records;
    for (const MivSvnSelectData& row : selectedObjects())
        records.append(row.status());
    return records;
}

// Empty before the window is built. The field exists even when its box is hidden, so callers need
// not know the options to ask for the text.
QString MivSvnSelectFilesWindowController::message() const
{
    return m_messageField ? m_messageField->toPlainText() : QString();
}

void MivSvnSelectFilesWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(m_forGit ? tr("GIT") : tr("SVN"));
    auto* layout = new QVBoxLayout(window);

    m_table = new QTableView(window);
    m_table->setObjectName(QStringLiteral("table"));
    // The model must be set before the header is configured: the resize modes below are given per
    // section, and the header has no sections without a model.
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(MivSvnSelectModel::TickColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(MivSvnSelectModel::PathColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(MivSvnSelectModel::TextStatusColumn, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(MivSvnSelectModel::PropStatusColumn, QHeaderView::ResizeToContents);
    layout->addWidget(m_table, 1);

    m_selectAll = new QCheckBox(tr("Select all"), window);
    m_selectAll->setObjectName(QStringLiteral("selectAll"));
    connect(m_selectAll, &QCheckBox::clicked, this, &MivSvnSelectFilesWindowController::doSelectAll);
    layout->addWidget(m_selectAll);

    // Without the message box the list takes its room.
    m_messageBox = new QGroupBox(tr("Message"), window);
    auto* boxLayout = new QVBoxLayout(m_messageBox);
    m_messageField = new QPlainTextEdit(m_messageBox);
    m_messageField->setObjectName(QStringLiteral("message"));
    m_messageField->setTabChangesFocus(true);
    boxLayout->addWidget(m_messageField);
    layout->addWidget(m_messageBox);
    // Tests the one bit, so other bits in the options do not matter: options 1 shows the box, 0 or
    // 2 hides it.
    m_messageBox->setVisible((m_options & kOptionMessage) != 0);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(tr("Cancel"), window);
    auto* ok = new QPushButton(tr("OK"), window);
    ok->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &MivModalWindowController::cancelAction);
    connect(ok, &QPushButton::clicked, this, &MivModalWindowController::okAction);
    // Nothing to choose from: OK is the only way out.
    m_cancel->setVisible(m_model->rowCount() > 0);

    window->resize(640, 420);
    // The constructor's setData() call returned before its own scroll because there was no table
    // yet, so it is made up for here.
    m_table->scrollToBottom();
}
