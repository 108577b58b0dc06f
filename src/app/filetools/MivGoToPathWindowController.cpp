#include "app/filetools/MivGoToPathWindowController.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/NetFileData/MivNetworkFileData.h"
#include "app/controls/MivWrappedLabel.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <typeinfo>

namespace {

// Long enough that a folder on the disk never shows the busy row, short
// enough that a server's wait shows it at once to the eye.
constexpr std::chrono::milliseconds kBusyRowDelay(200);

} // namespace

MivGoToPathWindowController::MivGoToPathWindowController(const QUrl& contextURL, QObject* parent)
    : MivModalWindowController(parent)
    , m_contextURL(contextURL.isEmpty() ? plat::Path::toFileQUrl(QDir::homePath())
                                        : UrlParameters::URLByDeletingPassword(contextURL))
{
}

MivGoToPathWindowController::~MivGoToPathWindowController() { abandonCheck(); }

void MivGoToPathWindowController::loadWindow(QWidget* window)
{
    window->setWindowTitle(tr("Go to Folder"));
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(tr("Go to the folder or file:"), window));
    auto* row = new QHBoxLayout;
    m_pathField = new QLineEdit(window);
    m_pathField->setObjectName(QStringLiteral("pathField"));
    m_pathField->setMinimumWidth(360);
    row->addWidget(m_pathField, 1);
    m_pathButton = new QPushButton(tr("Choose…"), window);
    m_pathButton->setObjectName(QStringLiteral("pathButton"));
    m_pathButton->setCheckable(true);
    row->addWidget(m_pathButton);
    layout->addLayout(row);
    // Why the sheet stays may be a server's words (cut short where they are
    // read): wrapped as an alert's texts are, so a long reply never pushes
    // the buttons off the screen.
    m_messageLabel = new MivWrappedLabel(window);
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    // As wide as the field's row at least: the sheet is never as tall as
    // the line would be in a narrower column.
    m_messageLabel->setMinimumWidth(row->minimumSize().width());
    m_messageLabel->hide();
    layout->addWidget(m_messageLabel);
    // A server may take many seconds to answer, or never: the sheet shows
    // that it is at work, and on which host.
    m_busyRow = new QWidget(window);
    m_busyRow->setObjectName(QStringLiteral("busyRow"));
    auto* busy = new QHBoxLayout(m_busyRow);
    busy->setContentsMargins(0, 0, 0, 0);
    auto* indicator = new QProgressBar(m_busyRow);
    indicator->setObjectName(QStringLiteral("busyIndicator"));
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setMaximumWidth(120);
    busy->addWidget(indicator);
    m_busyLabel = new MivWrappedLabel(m_busyRow);
    m_busyLabel->setObjectName(QStringLiteral("busyLabel"));
    busy->addWidget(m_busyLabel, 1);
    m_busyRow->hide();
    layout->addWidget(m_busyRow);
    m_busyTimer = new QTimer(this);
    m_busyTimer->setSingleShot(true);
    m_busyTimer->setInterval(kBusyRowDelay);
    connect(m_busyTimer, &QTimer::timeout, this, [this] {
        m_busyRow->show();
        fitHeight();
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, window);
    m_goButton = buttons->button(QDialogButtonBox::Ok);
    m_goButton->setText(tr("Go"));
    m_goButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &MivGoToPathWindowController::okAction);
    connect(buttons, &QDialogButtonBox::rejected, this, &MivGoToPathWindowController::cancelAction);
    layout->addWidget(buttons);
    connect(m_pathField, &QLineEdit::textEdited, this, &MivGoToPathWindowController::controlTextDidChange);
    connect(m_pathButton, &QPushButton::clicked, this, &MivGoToPathWindowController::selectPathAction);
}

void MivGoToPathWindowController::didBuildControls()
{
    MivModalWindowController::didBuildControls();
    m_pathUrl = m_contextURL;
    refresh();
    m_pathField->selectAll();
}

void MivGoToPathWindowController::performOnSheetForWindow(QWidget* window) { showModalSheetForWindow(window, {}); }

void MivGoToPathWindowController::refresh()
{
    m_pathField->setText(m_pathUrl.isLocalFile() ? plat::Path::fromFileUrl(m_pathUrl)
                                                 : m_pathUrl.toString(QUrl::FullyEncoded));
    pathUpdated();
}

void MivGoToPathWindowController::controlTextDidChange()
{
    const QString text = m_pathField->text();
    if (text.size() > 1 && text.startsWith(QLatin1Char('\'')) && text.endsWith(QLatin1Char('\'')))
        m_pathField->setText(text.mid(1, text.size() - 2));
    if (!m_messageLabel->isHidden()) {
        m_messageLabel->hide();
        fitHeight();
    }
    pathUpdated();
}

QUrl MivGoToPathWindowController::locationForText(const QString& text)
{
    if (text.isEmpty())
        return QUrl();
    if (text.contains(QLatin1String("://"))) {
        const QUrl url(text);
        return url.isValid() ? url : QUrl();
    }
    QString path = plat::PathString::standardizingPath(plat::PathString::expandingTildeInPath(text));
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    return plat::Path::toFileQUrl(path);
}

void MivGoToPathWindowController::pathUpdated()
{
    m_pathUrl = locationForText(m_pathField->text());
    m_pathButton->setEnabled(m_pathUrl.isLocalFile() && !m_checking);
}

QString MivGoToPathWindowController::workText(const QUrl& location)
{
    const QUrl address = serverAddress(location);
    if (address.isEmpty())
        return tr("Looking for the folder…");
    // The port too: it tells one server of a host from another.
    return tr("Connecting to %1…").arg(address.authority(QUrl::RemoveUserInfo | QUrl::FullyDecoded));
}

void MivGoToPathWindowController::setChecking(bool checking, const QString& work)
{
    m_checking = checking;
    // The text stays as it was sent; Go and the chooser wait for the answer.
    m_pathField->setReadOnly(checking);
    m_goButton->setEnabled(!checking);
    m_pathButton->setEnabled(!checking && m_pathUrl.isLocalFile());
    if (checking) {
        m_busyLabel->setText(work);
        if (!m_messageLabel->isHidden()) {
            m_messageLabel->hide();
            fitHeight();
        }
        // A folder on the disk answers at once: the row shows only for a
        // check that takes long enough to be seen.
        m_busyTimer->start();
        return;
    }
    m_busyTimer->stop();
    if (!m_busyRow->isHidden()) {
        m_busyRow->hide();
        fitHeight();
    }
}

void MivGoToPathWindowController::showMessage(const QString& message)
{
    m_messageLabel->setText(message);
    m_messageLabel->setVisible(!message.isEmpty());
    fitHeight();
}

void MivGoToPathWindowController::fitHeight()
{
    // The window keeps the width the user gave it and takes the height its
    // rows need now: a shorter line after a long one gives back the room.
    QWidget* sheet = window();
    QLayout* layout = sheet->layout();
    layout->activate();
    sheet->resize(sheet->width(), layout->hasHeightForWidth() ? layout->totalHeightForWidth(sheet->width())
                                                              : layout->totalSizeHint().height());
}

void MivGoToPathWindowController::selectPathAction()
{
    m_pathButton->setChecked(true);
    auto* chooser = new QFileDialog(window(), tr("Choose a Folder"), plat::Path::fromFileUrl(m_pathUrl));
    chooser->setObjectName(QStringLiteral("folderChooser"));
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setWindowModality(Qt::WindowModal);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<MivGoToPathWindowController> self(this);
    connect(chooser, &QFileDialog::finished, this, [self, chooser](int result) {
        if (!self)
            return;
        self->m_pathButton->setChecked(false);
        const QStringList chosen = chooser->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty()) {
            self->m_pathUrl = plat::Path::toFileQUrl(chosen.first());
            self->refresh();
        }
    });
    chooser->open();
}

QUrl MivGoToPathWindowController::serverAddress(const QUrl& url) { return MivServerLocation::serverAddress(url); }

MivServerLocation::Outcome MivGoToPathWindowController::existingItem(const QUrl& location, const QString& text,
                                                                     const MivFileDataPtr& context,
                                                                     const MivFileDataPtr& keptLogIn,
                                                                     const std::atomic<bool>& abandoned)
{
    MivServerLocation::Outcome outcome;
    MivFileDataPtr item;
    if (location.isLocalFile()) {
        // A local path is taken as the disk has it: links and relative
        // parts resolved, a relative path against the working folder.
        const QString typed = text.startsWith(QLatin1String("file://")) ? plat::Path::fromFileUrl(location) : text;
        QString real = MivFileUtils::resolveRelativePath(typed);
        if (real.isEmpty())
            real = plat::Path::fromFileUrl(location);
        item = MivFileDataManager::makeInstanceForURL(plat::Path::toFileQUrl(real), true);
    } else if (!location.isEmpty()) {
        if (const QUrl address = serverAddress(location); !address.isEmpty())
            return MivServerLocation::open(address, MivServerLocation::logInFor(address, {context, keptLogIn}),
                                           abandoned);
        item = MivFileDataManager::makeInstanceForURL(location, true);
        // A plain remote item is what the factory makes for a scheme nobody
        // serves: it would pose as a folder that is never listed.
        const MivFileData* made = item.get();
        if (made && typeid(*made) == typeid(MivRemoteFileData)) {
            outcome.reason = tr("Addresses beginning with “%1:” cannot be opened.").arg(location.scheme());
            return outcome;
        }
    } else {
        item = MivFileDataManager::makeInstanceForString(text, true);
    }
    if (item && item->exists())
        outcome.item = item;
    return outcome;
}

bool MivGoToPathWindowController::validate()
{
    const QString text = m_pathField->text();
    if (m_checking || text.isEmpty())
        return false;
    const QUrl location = m_pathUrl;
    setChecking(true, workText(location));
    QPointer<MivGoToPathWindowController> self(this);
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    m_abandoned = abandoned;
    // Whether the item exists is the disk's or the server's to say: asked
    // on a worker, the sheet ends in the continuation.
    MivExec::addOperationWithBlock(
        [self, location, text, context = m_contextItem, keptLogIn = m_keptLogIn, abandoned] {
            // A check the user cancelled ends silently: what its connection
            // would still tell (a time-out, a refusal) goes to the log.
            const MivErrorPresenter::ThreadGate gate([abandoned] { return !abandoned->load(); });
            const MivServerLocation::Outcome outcome = existingItem(location, text, context, keptLogIn, *abandoned);
            MivExec::runAsyncOnMainThread([self, outcome] {
                const MivFileDataPtr& item = outcome.item;
                // Cancelled while the check ran: the answer has no sheet, and
                // a server it connected is let go of.
                const auto dropped = [&item] {
                    const MivFileDataPtr top = item ? MivFileDataManager::rootData(item) : nullptr;
                    if (dynamic_cast<const MivNetworkFileData*>(top.get()))
                        top->close();
                };
                if (!self) {
                    dropped();
                    return;
                }
                self->setChecking(false);
                if (!self->window()->isVisible()) {
                    dropped();
                    Q_EMIT self->resolved(false);
                    return;
                }
                if (outcome.loggedIn)
                    self->m_keptLogIn = outcome.loggedIn;
                if (item) {
                    self->m_item = item;
                    self->stopModal();
                } else if (outcome.told) {
                    // The connection's alert named the server and why, or
                    // the user cancelled its question: the sheet adds no
                    // vaguer second word.
                    self->showMessage(QString());
                } else {
                    self->showMessage(outcome.reason.isEmpty() ? tr("There is no such folder or file.")
                                                               : outcome.reason);
                }
                Q_EMIT self->resolved(item != nullptr);
            });
        },
        MivExec::sharedOperationQueue());
    return false;
}

void MivGoToPathWindowController::abandonCheck()
{
    if (m_abandoned)
        m_abandoned->store(true);
}

void MivGoToPathWindowController::processResult(int response)
{
    if (response != kResponseStop)
        abandonCheck();
    if (response != kResponseStop || !m_item)
        return;
    if (m_opener)
        m_opener(m_item);
}
