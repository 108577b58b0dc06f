/*
 * Runs the connection dialog in two modes: connecting to a new server through one of the protocol
 * tabs, or editing a record on the tab that serves its URL scheme. Connecting builds a place from
 * the selected pane, opens it on a worker and returns to the GUI thread in didOpen, which either
 * publishes the place, closes it or leaves the dialog up for a correction. Editing opens nothing:
 * doOK stores the new record and modifyServiceData hands it to the caller. A shared ConnectAttempt
 * links the two threads, so an answer that arrives after Cancel or after the dialog has gone is
 * recognised and its place closed.
 */
#include "app/connection/MivConnectionWindowController.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileDataTypes.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "FileData/NetFileData/MivNetworkNotifications.h"
#include "FileData/NetFileData/MivServiceData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "app/connection/MivAfpViewController.h"
#include "app/connection/MivConnectionTabViewItem.h"
#include "app/connection/MivFtpViewController.h"
#include "app/connection/MivSambaViewController.h"
#include "app/connection/MivSftpViewController.h"
#include "app/connection/MivWebDAVViewController.h"
#include "app/settings/MivContext.h"
#include "app/shell/MivApplication.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/NotificationBus.h"
#include "platform/Qos.h"
#include "platform/TaskGuard.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QVBoxLayout>

#include <atomic>

namespace {

// The tabs in their order, and the URL schemes each serves when a place
// is edited.
struct TabRow
{
    // Holds the untranslated text; QT_TRANSLATE_NOOP only marks it for extraction, and tr()
    // translates it where the label is used.
    const char* label;
    std::unique_ptr<MivConnectionViewController> (*make)();
    std::initializer_list<const char*> schemes;
};

// Gives each pane type a maker with the same signature, returning the base class, so that the
// table can hold plain function pointers.
template <class Pane>
std::unique_ptr<MivConnectionViewController> makePane()
{
    return std::make_unique<Pane>();
}

// The row order is the tab order, and the index of the current tab is saved as "cons_tab" when the
// sheet ends. Moving a row therefore changes which tab a stored index means.
const TabRow kTabRows[] = {
    {QT_TRANSLATE_NOOP("MivConnectionWindowController", "SFTP/SSH"), &makePane<MivSftpViewController>, {"ssh"}},
    {QT_TRANSLATE_NOOP("MivConnectionWindowController", "FTP/FTPS"), &makePane<MivFtpViewController>, {"ftp", "ftps"}},
    {QT_TRANSLATE_NOOP("MivConnectionWindowController", "Samba"), &makePane<MivSambaViewController>, {"smb"}},
    {QT_TRANSLATE_NOOP("MivConnectionWindowController", "AFP"), &makePane<MivAfpViewController>, {"afp"}},
    {QT_TRANSLATE_NOOP("MivConnectionWindowController", "WebDAV"),
     &makePane<MivWebDAVViewController>,
     {"http", "https"}},
};

bool servesScheme(const TabRow& row, const QString& scheme)
{
    // The comparison is exact and case-sensitive, which suits QUrl's lowercase schemes: "https"
    // finds the WebDAV row, while an empty scheme finds none.
    for (const char* served : row.schemes) {
        if (scheme == QLatin1String(served))
            return true;
    }
    return false;
}

} // namespace

// One press of Connect: abandoned by Cancel or by a dialog that went.
struct MivConnectionWindowController::ConnectAttempt
{
    // Atomic because the GUI thread sets it while the worker's gate may be reading it.
    std::atomic<bool> cancelled{false};
};

MivConnectionWindowController::MivConnectionWindowController(QObject* parent)
    : MivModalWindowController(parent)
    , m_editMode(false)
{
}

MivConnectionWindowController::MivConnectionWindowController(std::shared_ptr<MivServiceData> serviceData,
                                                             QObject* parent)
    : MivModalWindowController(parent)
    , m_serviceData(std::move(serviceData))
    , m_editMode(true)
{
}

// The worker may still be inside doOpen. The flag makes its gate answer false from now on, and the
// completion, finding no dialog, closes the place.
MivConnectionWindowController::~MivConnectionWindowController()
{
    if (m_attempt)
        m_attempt->cancelled = true;
}

// Read from the table rather than from the built tabs, so it gives the full list in edit mode too
// and needs no window.
QStringList MivConnectionWindowController::tabLabels()
{
    QStringList labels;
    for (const TabRow& row : kTabRows)
        labels.append(tr(row.label));
    return labels;
}

// --- Building ---------------------------------------------------------------

void MivConnectionWindowController::loadWindow(QWidget* window)
{
    auto* layout = new QVBoxLayout(window);
    // Wide enough for a key file path under the home folder.
    window->setMinimumWidth(560);
    m_tabView = new QTabWidget(window);
    m_tabView->setObjectName(QStringLiteral("tabView"));
    layout->addWidget(m_tabView, 1);

    auto* nameForm = new QFormLayout;
    m_name = new QLineEdit(window);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setPlaceholderText(tr("Optional"));
    nameForm->addRow(tr("Name:"), m_name);
    layout->addLayout(nameForm);
    m_rememberPasswordButton = new QCheckBox(tr("Remember password"), window);
    m_rememberPasswordButton->setObjectName(QStringLiteral("rememberPasswordButton"));
    layout->addWidget(m_rememberPasswordButton);

    auto* buttons = new QHBoxLayout;
    m_busyIndicator = new QProgressBar(window);
    m_busyIndicator->setObjectName(QStringLiteral("busyIndicator"));
    // Equal minimum and maximum make QProgressBar show a busy animation instead of a percentage.
    m_busyIndicator->setRange(0, 0);
    m_busyIndicator->setTextVisible(false);
    m_busyIndicator->setMaximumWidth(120);
    m_busyIndicator->hide();
    m_cancelButton = new QPushButton(tr("Cancel"), window);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // An auto-default button becomes the default when it gets the focus. Turning this off on the
    // three buttons leaves Enter to the one buildTabs chooses.
    m_cancelButton->setAutoDefault(false);
    m_okButton = new QPushButton(tr("OK"), window);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    m_okButton->setAutoDefault(false);
    m_connectButton = new QPushButton(tr("Connect"), window);
    m_connectButton->setObjectName(QStringLiteral("connectButton"));
    m_connectButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &MivConnectionWindowController::doCancel);
    connect(m_okButton, &QPushButton::clicked, this, &MivConnectionWindowController::doOK);
    connect(m_connectButton, &QPushButton::clicked, this, &MivConnectionWindowController::doConnect);
    buttons->addWidget(m_busyIndicator);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    buttons->addWidget(m_connectButton);
    layout->addLayout(buttons);
}

void MivConnectionWindowController::didBuildControls()
{
    // The tabs come last because buildTabs uses the widgets made by loadWindow.
    MivModalWindowController::didBuildControls();
    window()->setWindowTitle(m_editMode ? tr("Modify Connection") : tr("Connect to Server"));
    buildTabs();
}

void MivConnectionWindowController::buildTabs()
{
    // Both action buttons exist in both modes; only the one for the current mode is shown and made
    // the default.
    m_rememberPasswordButton->setVisible(!m_editMode);
    m_connectButton->setVisible(!m_editMode);
    m_okButton->setVisible(m_editMode);
    (m_editMode ? m_okButton : m_connectButton)->setDefault(true);
    // Stays empty when an edit has no record. No row serves an empty scheme, so no tab is built.
    QString scheme;
    if (m_editMode && m_serviceData) {
        if (const QString shown = m_serviceData->displayName(); !shown.isEmpty())
            m_name->setText(shown);
        scheme = m_serviceData->toURL().scheme();
    }
    for (const TabRow& row : kTabRows) {
        // A scheme no tab serves ("samba") leaves the tab view empty.
        if (m_editMode && !servesScheme(row, scheme))
            continue;
        std::unique_ptr<MivConnectionViewController> pane = row.make();
        // Taken before the move, which leaves pane empty, because setData still has to be called
        // on it.
        MivConnectionViewController* filled = pane.get();
        auto item = std::make_unique<MivConnectionTabViewItem>(tr(row.label));
        item->setDelegate(std::move(pane));
        m_tabView->addTab(item->view(), item->label());
        // Items and tabs are added in step, so a tab index is also an index into m_items. When an
        // AFP place is edited, its pane is at index 0 in both, although its row in the table is at
        // index 3.
        m_items.push_back(std::move(item));
        // Filling comes after setDelegate, whose call to view() ensures that the controls exist;
        // setData writes to them directly.
        if (m_editMode)
            filled->setData(m_serviceData);
    }
    m_rememberPasswordButton->setChecked(false);
}

IMivConnectionDelegate* MivConnectionWindowController::selectedPane() const
{
    // The index is -1 when there are no tabs, and the range test turns that into a null pane,
    // which the callers check for.
    const int index = m_tabView ? m_tabView->currentIndex() : -1;
    return index >= 0 && index < int(m_items.size()) ? m_items[size_t(index)]->delegate() : nullptr;
}

// --- Showing ------------------------------------------------------------------

void MivConnectionWindowController::showConnectionSheetForWindow(QWidget* parent)
{
    // Called for its effect: the window is built on demand, and until then m_items is empty and
    // the loop below would load nothing.
    window();
    if (!parent) {
        MIV_LOG_WARN(QStringLiteral("Connection sheet not shown: no window"));
        return;
    }
    for (const auto& item : m_items) {
        MIV_LOG_DEBUG(QStringLiteral("Load state for item: %1").arg(item->label()));
        item->delegate()->loadState();
    }
    MIV_LOG_DEBUG(QStringLiteral("Connection window state loaded"));
    QPointer<MivConnectionWindowController> self(this);
    showModalSheetForWindow(parent, [self](int response) {
        if (self)
            self->didEndConnectionSheet(response);
    });
}

void MivConnectionWindowController::showModalForWindow(QWidget* parent, CompletionHandler completion)
{
    // This road neither loads nor saves the panes' state, so what is typed during an edit does not
    // replace the values remembered for new connections.
    window();
    showModalAsync(parent, std::move(completion));
}

void MivConnectionWindowController::modifyServiceData(const std::shared_ptr<MivServiceData>& serviceData,
                                                      ServiceDataCompletion completion)
{
    // The main window owns it while it runs: a window that goes takes the
    // dialog, and its completion, with it.
    auto* dialog = new MivConnectionWindowController(serviceData, MivApplication::mainWindow());
    QPointer<MivConnectionWindowController> alive(dialog);
    dialog->showModalForWindow(MivApplication::mainWindow(), [alive, completion](int response) {
        // Stays null unless the dialog is still there and ended with kResponseStop. The completion
        // is called either way, so null is how the caller learns that nothing was edited.
        std::shared_ptr<MivServiceData> edited;
        if (alive) {
            if (response == kResponseStop)
                edited = alive->serviceData();
            // Deferred because this handler is called on behalf of the dialog itself, which must
            // outlive the call. The record has been copied out by then.
            alive->deleteLater();
        }
        if (completion)
            completion(edited);
    });
}

// --- Actions ------------------------------------------------------------------

std::shared_ptr<MivNetworkFileData> MivConnectionWindowController::processData()
{
    // Null means either that no tab is selected or that the pane refused its fields.
    IMivConnectionDelegate* pane = selectedPane();
    const std::shared_ptr<MivServiceData> record = pane ? pane->serviceData() : nullptr;
    if (!record)
        return nullptr;
    return record->createNetworkFileDataWithDisplayName(m_name->text(), m_rememberPasswordButton->isChecked());
}

void MivConnectionWindowController::doConnect()
{
    // validate() also leads here, so the disabled Connect button alone would not keep a second
    // attempt from starting during the first.
    if (m_editMode || connecting())
        return;
    // An invalid definition has been told by the pane; the sheet stays.
    const std::shared_ptr<MivNetworkFileData> place = processData();
    if (!place)
        return;
    // Held by the dialog and by both steps of the task, so the flag can still be read after Cancel
    // or the destructor has let go of it.
    auto attempt = std::make_shared<ConnectAttempt>();
    m_attempt = attempt;
    setBusy(true);
    QPointer<MivConnectionWindowController> self(this);
    // Starts as true so that a doOpen that throws, and so stores nothing, counts as a place that
    // did not open.
    auto stayedClosed = std::make_shared<std::atomic<bool>>(true);
    // Opening waits for the server and for the questions it raises; the
    // answer returns to the GUI thread however the work ends.
    auto open = plat::detail::withCompletion(
        [place, attempt, stayedClosed] {
            // The gate covers the doOpen call below and asks the flag afresh each time, so a
            // Cancel during the wait takes effect on the next question.
            const MivErrorPresenter::ThreadGate gate([attempt] { return !attempt->cancelled.load(); });
            stayedClosed->store(place->doOpen());
        },
        [self, place, attempt, stayedClosed] {
            MivExec::runAsyncOnMainThread([self, place, attempt, stayedClosed] {
                // The QPointer is tested on the GUI thread, where the dialog lives. With the
                // dialog gone, nobody else would take the opened place, so it is closed here.
                if (self)
                    self->didOpen(place, attempt, stayedClosed->load());
                else
                    place->close();
            });
        });
    plat::ConcurrentQueue::global(plat::Qos::UserInitiated)->async(std::move(open));
}

void MivConnectionWindowController::didOpen(const std::shared_ptr<MivNetworkFileData>& place,
                                            const std::shared_ptr<ConnectAttempt>& attempt, bool stayedClosed)
{
    // Emits on leaving by whichever return, so an abandoned or failed attempt is reported as well
    // as a successful one.
    const auto answered = qScopeGuard([this] { Q_EMIT connectAnswered(); });
    // Suppose attempt A is cancelled and B started before A answers. A is no longer m_attempt, so
    // its place is closed, and the early return leaves B's busy state alone.
    if (attempt != m_attempt || attempt->cancelled) {
        MIV_LOG_INFO(QStringLiteral("Connect abandoned: %1").arg(place->description()));
        place->close();
        return;
    }
    m_attempt.reset();
    // Comes before the test below, so that after a failed opening the fields are enabled again for
    // the correction.
    setBusy(false);
    // A place that did not open has told why; the user corrects the definition.
    if (stayedClosed)
        return;
    const std::shared_ptr<MivServiceData> record = place->serviceData();
    MIV_LOG_INFO(QStringLiteral("CONNECT: %1").arg(record ? record->description() : QStringLiteral("(null)")));
    // The parent is set before the notification goes out, so observers receive a place that
    // already belongs to the network root.
    place->setParent(MivNetworkRootData::sharedInstance());
    const QVariantMap info{{QStringLiteral("item"), QVariant::fromValue(MivFileDataPtr(place))}};
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksRemoteFileAddedNotification), place.get(), info);
    stopModal();
}

void MivConnectionWindowController::doOK()
{
    IMivConnectionDelegate* pane = selectedPane();
    std::shared_ptr<MivServiceData> record = pane ? pane->serviceData() : nullptr;
    // An empty name field changes nothing: the record keeps the name that the pane carried over
    // from the edited one.
    if (record && !m_name->text().isEmpty())
        record->setDisplayName(m_name->text());
    m_serviceData = record;
    stopModal();
}

void MivConnectionWindowController::doCancel()
{
    // Does not wait for the worker. Dropping m_attempt lets the dialog close at once, and didOpen
    // or the completion disposes of the place when the answer comes.
    if (m_attempt) {
        m_attempt->cancelled = true;
        m_attempt.reset();
        setBusy(false);
    }
    abortModal();
}

// Answers false in both modes because the actions end the dialog themselves: doOK directly,
// doConnect only once the place has opened.
bool MivConnectionWindowController::validate()
{
    if (m_editMode)
        doOK();
    else
        doConnect();
    return false;
}

void MivConnectionWindowController::cancelAction() { doCancel(); }

// Cancel is left out on purpose, since it is the way to abandon a connection that is still
// waiting.
void MivConnectionWindowController::setBusy(bool busy)
{
    m_connectButton->setEnabled(!busy);
    m_tabView->setEnabled(!busy);
    m_name->setEnabled(!busy);
    m_rememberPasswordButton->setEnabled(!busy);
    m_busyIndicator->setVisible(busy);
}

// --- Ending -------------------------------------------------------------------

void MivConnectionWindowController::didEndConnectionSheet(int response)
{
    MIV_LOG_INFO(QStringLiteral("Result code: %1").arg(response));
    if (response == kResponseStop) {
        // Only the selected pane is told of the connection, and before the loop below saves the
        // state of all panes.
        if (IMivConnectionDelegate* pane = selectedPane())
            pane->didConnect();
    }
    // Runs for each response, so the tab, the checkbox and the panes' fields are remembered after
    // a cancel too.
    if (const auto context = MivContext::context()) {
        context->setDictObject(m_rememberPasswordButton->isChecked() ? 1 : 0, QStringLiteral("remember_pass"));
        context->setDictObject(m_tabView->currentIndex(), QStringLiteral("cons_tab"));
    }
    for (const auto& item : m_items)
        item->delegate()->saveState();
    MIV_LOG_DEBUG(QStringLiteral("Connection sheet finished"));
}
