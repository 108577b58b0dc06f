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
#include "app/filetools/MivServerLocation.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <typeinfo>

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
    m_messageLabel->hide();
    layout->addWidget(m_messageLabel);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, window);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("Go"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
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
    m_messageLabel->hide();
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
    m_pathButton->setEnabled(m_pathUrl.isLocalFile());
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

MivFileDataPtr MivGoToPathWindowController::existingItem(const QUrl& location, const QString& text,
                                                         const MivFileDataPtr& context,
                                                         const std::atomic<bool>& abandoned, QString* reason)
{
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
        if (const QUrl address = serverAddress(location); !address.isEmpty()) {
            MivServerLocation::Outcome outcome = MivServerLocation::open(address, context, abandoned);
            *reason = outcome.reason;
            return outcome.item;
        }
        item = MivFileDataManager::makeInstanceForURL(location, true);
        // A plain remote item is what the factory makes for a scheme nobody
        // serves: it would pose as a folder that is never listed.
        const MivFileData* made = item.get();
        if (made && typeid(*made) == typeid(MivRemoteFileData)) {
            *reason = tr("Addresses beginning with “%1:” cannot be opened.").arg(location.scheme());
            return nullptr;
        }
    } else {
        item = MivFileDataManager::makeInstanceForString(text, true);
    }
    return item && item->exists() ? item : nullptr;
}

bool MivGoToPathWindowController::validate()
{
    const QString text = m_pathField->text();
    if (m_checking || text.isEmpty())
        return false;
    m_checking = true;
    const QUrl location = m_pathUrl;
    QPointer<MivGoToPathWindowController> self(this);
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    m_abandoned = abandoned;
    // Whether the item exists is the disk's or the server's to say: asked
    // on a worker, the sheet ends in the continuation.
    MivExec::addOperationWithBlock(
        [self, location, text, context = m_contextItem, abandoned] {
            // A check the user cancelled ends silently: what its connection
            // would still tell (a time-out, a refusal) goes to the log.
            const MivErrorPresenter::ThreadGate gate([abandoned] { return !abandoned->load(); });
            QString reason;
            const MivFileDataPtr item = existingItem(location, text, context, *abandoned, &reason);
            MivExec::runAsyncOnMainThread([self, item, reason] {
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
                self->m_checking = false;
                if (!self->isWindowLoaded() || !self->window()->isVisible()) {
                    dropped();
                    Q_EMIT self->resolved(false);
                    return;
                }
                if (item) {
                    self->m_item = item;
                    self->stopModal();
                } else {
                    self->m_messageLabel->setText(reason.isEmpty() ? tr("There is no such folder or file.") : reason);
                    self->m_messageLabel->show();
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
