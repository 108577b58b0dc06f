/*
 * Runs a modal sheet that lists the convertible encodings and hands the chosen one to a delegate.
 * showPanel() stores who asked, refills the list, preselects a row and opens the sheet; the
 * buttons go through doSelect() and doCancel() to the base class, and processResult() reads the
 * selected row and answers. The entries in m_encodings and the rows of the table model share their
 * indexes, which is how a row turns back into an encoding. The delegate and sender are held for
 * one showing and dropped with its result.
 */
#include "app/editor/MivEncodingWindowController.h"

#include "app/controls/MivRowSelection.h"
#include "app/editor/IMivEncodingSelectionDelegate.h"
#include "platform/Log.h"
#include "platform/TextEncoding.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The name an encoding shows under, as the pop-ups show it.
QString encodingName(const plat::TextEncodingInfo& info)
{
    return QCoreApplication::translate("MivEncodingComboCell", info.displayName.toUtf8().constData());
}

constexpr quint32 kMacUnicode = 0x100;

// The order of two encodings: the Unicode family (whose most compatible Mac
// encoding is Unicode itself) first, by their own numbers; the others by
// their most compatible Mac encoding, then by their own numbers.
bool comesBefore(const plat::TextEncodingInfo& a, const plat::TextEncodingInfo& b)
{
    // Being in the Unicode family outranks the numbers: an entry whose most compatible Mac
    // encoding is 0x100 stands before one with 0, although 0 is lower. Past the first test both
    // entries are in the same group, so checking unicodeA alone is enough.
    const bool unicodeA = a.mostCompatibleMacEncoding == kMacUnicode;
    const bool unicodeB = b.mostCompatibleMacEncoding == kMacUnicode;
    if (unicodeA != unicodeB)
        return unicodeA;
    if (!unicodeA && a.mostCompatibleMacEncoding != b.mostCompatibleMacEncoding)
        return a.mostCompatibleMacEncoding < b.mostCompatibleMacEncoding;
    if (a.cfEncoding != b.cfEncoding)
        return a.cfEncoding < b.cfEncoding;
    // Settles entries that tie on everything else, since std::sort does not keep the order of
    // equal elements.
    return a.encoding < b.encoding;
}

} // namespace

MivEncodingWindowController::MivEncodingWindowController(QObject* parent)
    : MivModalWindowController(parent)
{
}

MivEncodingWindowController::~MivEncodingWindowController() = default;

// Worked out on the first call and kept, so the reference stays good and later calls cost nothing.
const QList<quint64>& MivEncodingWindowController::allAvailableStringEncodings()
{
    static const QList<quint64> encodings = [] {
        std::vector<const plat::TextEncodingInfo*> entries;
        for (const plat::TextEncodingInfo& info : plat::TextEncoding::all()) {
            // What cannot be converted here would only fail later, on the wire.
            if (info.encoding == 0 || info.displayName.isEmpty() || !plat::TextEncoding::isConvertible(info.encoding))
                continue;
            // Keeps the address of the table's own entry, which is read again after the loop;
            // all() must therefore hand out entries that outlive it, not a temporary copy.
            entries.push_back(&info);
        }
        std::sort(entries.begin(), entries.end(),
                  [](const plat::TextEncodingInfo* a, const plat::TextEncodingInfo* b) { return comesBefore(*a, *b); });
        QList<quint64> result;
        for (const plat::TextEncodingInfo* entry : entries) {
            // Several entries may share an encoding number; the one sorted first decides its
            // place.
            if (!result.contains(entry->encoding))
                result.append(entry->encoding);
        }
        return result;
    }();
    return encodings;
}

void MivEncodingWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Text Encodings"));
    auto* layout = new QVBoxLayout(window);
    // Owned by the controller, while the table and the buttons belong to the window.
    m_model = new QStandardItemModel(0, 1, this);
    m_model->setHorizontalHeaderLabels({tr("Encoding")});
    m_table = new QTableView(window);
    m_table->setObjectName(QStringLiteral("table"));
    m_table->setModel(m_model);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setVisible(false);
    // processResult() and validate() ask for selected rows, so a click has to select a whole row,
    // and only one at a time.
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setMinimumSize(320, 360);
    layout->addWidget(m_table);

    auto* buttons = new QDialogButtonBox(window);
    m_selectButton = buttons->addButton(tr("Select"), QDialogButtonBox::AcceptRole);
    m_selectButton->setObjectName(QStringLiteral("selectButton"));
    m_selectButton->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &MivEncodingWindowController::doSelect);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivEncodingWindowController::doCancel);
    layout->addWidget(buttons);
}

void MivEncodingWindowController::showPanel(quint64 encoding, QWidget* window, IMivEncodingSelectionDelegate* delegate,
                                            QObject* sender)
{
    // Called for its effect, not its result: the steps below use m_table, which loadWindow()
    // creates. The order matters from here on: the delegate and sender must be in place before the
    // sheet can answer, and the list must be filled before it is searched.
    this->window();
    m_delegate = delegate;
    m_sender = sender;
    setupEncodingsList();
    searchForEncoding(encoding);
    showModalSheetForWindow(window, {});
    // Laid out only now: the preselected row is scrolled to again.
    if (m_table->currentIndex().isValid())
        m_table->scrollTo(m_table->currentIndex(), QAbstractItemView::PositionAtCenter);
}

// Rebuilds the entries first and then the rows from them, one row for each entry in the same
// order. An encoding that find() does not know is left out of both, so the indexes still agree.
// Without a model only the entries are filled.
void MivEncodingWindowController::setupEncodingsList()
{
    m_encodings.clear();
    for (const quint64 encoding : allAvailableStringEncodings()) {
        if (const plat::TextEncodingInfo* info = plat::TextEncoding::find(encoding))
            m_encodings.append({{QStringLiteral("Name"), encodingName(*info)},
                                {QStringLiteral("Value"), QVariant::fromValue(encoding)}});
    }
    if (!m_model)
        return;
    m_model->setRowCount(0);
    for (const QVariantMap& entry : m_encodings) {
        auto* item = new QStandardItem(entry.value(QStringLiteral("Name")).toString());
        item->setEditable(false);
        m_model->appendRow(item);
    }
}

// Returns the index of the first match, or -1. An entry without a "Value" would read as 0, a
// number that allAvailableStringEncodings() leaves out.
int MivEncodingWindowController::searchIndexForEncoding(quint64 encoding, const QList<QVariantMap>& entries)
{
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].value(QStringLiteral("Value")).value<quint64>() == encoding)
            return i;
    }
    return -1;
}

void MivEncodingWindowController::searchForEncoding(quint64 encoding)
{
    const int found = searchIndexForEncoding(encoding, m_encodings);
    MIV_LOG_DEBUG(QStringLiteral("Index found: %1").arg(found));
    if (!m_table || m_encodings.isEmpty())
        return;
    // An encoding that is not listed falls back to the first row, so Select has something to
    // answer with: -1 gives row 0, 7 gives row 7. The empty list has returned above, as it has no
    // row 0.
    const int row = found < 0 ? 0 : found;
    const QModelIndex index = m_model->index(row, 0);
    MivRowSelection::selectOnly(m_table, row);
    m_table->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

// Also false while the table does not exist yet.
bool MivEncodingWindowController::validate()
{
    // Select answers with a row; without one there is nothing to hand over.
    return m_table && !m_table->selectionModel()->selectedRows().isEmpty();
}

void MivEncodingWindowController::doSelect() { okAction(); }

void MivEncodingWindowController::doCancel() { cancelAction(); }

void MivEncodingWindowController::processResult(int response)
{
    MIV_LOG_DEBUG(QStringLiteral("Result code: %1").arg(response));
    // Both are taken out of the members before the delegate is called, so a delegate that opens
    // the panel again from its callback does not have its new request wiped. This happens for
    // every response, so a cancelled sheet leaves no delegate behind.
    IMivEncodingSelectionDelegate* delegate = std::exchange(m_delegate, nullptr);
    QObject* sender = m_sender.data();
    m_sender.clear();
    // Other responses end without a call: the delegate hears nothing of a cancel. The row is
    // checked against m_encodings because it comes from the view and indexes the separate list.
    if (response == kResponseStop && delegate && m_table) {
        const QModelIndexList rows = m_table->selectionModel()->selectedRows();
        if (!rows.isEmpty() && rows.first().row() < m_encodings.size())
            delegate->didEncodingSelected(m_encodings[rows.first().row()], sender);
    }
    MIV_LOG_DEBUG(QStringLiteral("Encoding selection sheet finished"));
}
