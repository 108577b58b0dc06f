#include "app/commandline/MivCommandLineController.h"

#include "app/alerts/MivAlert.h"
#include "app/commandline/MivCommandOutputAlert.h"

#include "FileData/MivConnectionDescriptor.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileDataManager.h"
#include "FileData/MivFileUtils.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/MivUrlFileData.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"
#include "platform/Process.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <csignal>

namespace {

// How long a stopped command gets to end on SIGTERM before SIGKILL.
constexpr auto kTerminateGrace = std::chrono::seconds(2);

QString homeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}

} // namespace

MivCommandLineController::MivCommandLineController(QComboBox* combo, Host host, QObject* parent)
    : QObject(parent), m_combo(combo), m_host(std::move(host))
{
    if (QWidget* row = m_combo->parentWidget()) {
        m_stopButton = new QToolButton(row);
        m_stopButton->setObjectName(QStringLiteral("commandLineStop"));
        m_stopButton->setText(tr("Stop"));
        m_stopButton->setToolTip(tr("Stop the running command"));
        if (auto* box = qobject_cast<QBoxLayout*>(row->layout()))
            box->addWidget(m_stopButton);
    }
    // The history is ours to order: the combo box inserts nothing itself.
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    // Return and Escape are taken before the field sees them: the combo box
    // passes a Return the field leaves on to the field again, so a
    // returnPressed connection would run a command twice.
    // The combo box holds the focus and hands keys to its field by a direct
    // call, past the field's filters: both are watched.
    m_combo->installEventFilter(this);
    if (QLineEdit* edit = m_combo->lineEdit())
        edit->installEventFilter(this);
    if (m_stopButton) {
        m_stopButton->hide();
        connect(m_stopButton, &QToolButton::clicked, this, &MivCommandLineController::cancel);
    }
}

MivCommandLineController::~MivCommandLineController()
{
    // A command still running is the user's no longer: it goes with the window.
    if (m_process)
        cancel();
}

QToolButton* MivCommandLineController::stopButton() const
{
    return m_stopButton;
}

QDialog* MivCommandLineController::outputDialog() const
{
    return m_outputDialog;
}

MivCommandLineController::Parsed MivCommandLineController::parse(const QString& text)
{
    if (text == QLatin1String("cmd"))
        return {Kind::Terminal, QString()};
    if (text.startsWith(QLatin1String("cd ")))
        return {Kind::ChangeFolder, text.mid(3).trimmed()};
    return {Kind::Shell, text};
}

QStringList MivCommandLineController::historyAfterRun(QStringList history, const QString& command)
{
    history.removeAll(command);
    history.prepend(command);
    if (history.size() > kHistoryLimit)
        history.removeLast();
    return history;
}

QString MivCommandLineController::workingFolderFor(const MivFileDataPtr& folder)
{
    if (folder && folder->isLocalFile() && folder->folder()) {
        const QString path = folder->realPath();
        if (!path.isEmpty())
            return path;
    }
    return homeFolder();
}

std::optional<QUrl> MivCommandLineController::changeFolderUrl(const MivFileDataPtr& folder, const QString& path)
{
    const auto* urlFolder = dynamic_cast<const MivUrlFileData*>(folder.get());
    if (!urlFolder)
        return std::nullopt;
    if (path.startsWith(QLatin1Char('/')))
        return urlFolder->suburlForPath(path, QStringLiteral("/"));
    return urlFolder->suburlForPath(path);
}

void MivCommandLineController::doCommandLineTask()
{
    if (!m_combo)
        return;
    const QString text = m_combo->currentText();
    MIV_LOG_INFO(QStringLiteral("Perform command line task: %1").arg(text));
    const Parsed parsed = parse(text);
    if (parsed.kind == Kind::Shell && isRunning()) {
        // One command at a time: the running one has the stop button.
        QApplication::beep();
        return;
    }
    switch (parsed.kind) {
    case Kind::Terminal:
        if (m_host.openTerminal)
            m_host.openTerminal();
        break;
    case Kind::ChangeFolder:
        changeFolder(parsed.argument);
        break;
    case Kind::Shell:
        // Nothing to run shows nothing, as a shell given nothing would.
        if (!text.trimmed().isEmpty())
            runShellCommand(text);
        break;
    }
    updateCommandLineComboValues(text);
}

void MivCommandLineController::updateCommandLineComboValues(const QString& command)
{
    QStringList items;
    for (int i = 0; i < m_combo->count(); ++i)
        items << m_combo->itemText(i);
    const QStringList history = historyAfterRun(items, command);
    const QString typed = m_combo->currentText();
    m_combo->clear();
    m_combo->addItems(history);
    m_combo->setCurrentIndex(-1);
    m_combo->setEditText(typed);
}

void MivCommandLineController::changeFolder(const QString& path)
{
    const MivFileDataPtr folder = m_host.activeFolder ? m_host.activeFolder() : nullptr;
    const std::optional<QUrl> url = changeFolderUrl(folder, path);
    if (!url) {
        // A virtual folder (search results, network places) has no paths to go to.
        Q_EMIT changeFolderFinished(false);
        return;
    }
    // Making the item asks its file system (a server, for a remote folder):
    // never on the GUI thread.
    const QPointer<MivCommandLineController> self(this);
    struct Result
    {
        MivFileDataPtr item;
        std::optional<QVariantMap> dataContext;
    };
    auto result = std::make_shared<Result>();
    const QUrl target = *url;
    auto work = [folder, target, result] {
        MivFileDataPtr item = MivFileDataManager::makeInstanceForURL(target, true);
        if (!item || !item->exists() || !item->folder())
            return;
        result->item = item;
        if (MivFileUtils::isNetworkFile(folder)) {
            QVariantMap context;
            const MivFileDataPtr root = MivFileDataManager::savingRootForData(folder);
            if (const auto* rootUrl = dynamic_cast<const IMivUrlFile*>(root.get()))
                context.insert(QString::fromLatin1(kMivLocationRootKey), rootUrl->fileURL().toString(QUrl::FullyEncoded));
            if (const auto* itemUrl = dynamic_cast<const IMivUrlFile*>(item.get()))
                context.insert(QString::fromLatin1(kMivLocationPathKey), itemUrl->fileURL().toString(QUrl::FullyEncoded));
            if (const auto* remote = dynamic_cast<const MivRemoteFileData*>(folder.get())) {
                if (const MivConnectionDescriptorPtr descriptor = remote->descriptor())
                    context.insert(QString::fromLatin1(kMivLocationRemoteDescKey), descriptor->toMap());
            }
            result->dataContext = context;
        }
    };
    auto done = [self, result] {
        MivExec::runOnMainThreadAsync([self, result] {
            if (!self)
                return;
            const bool shown = result->item && self->m_host.showFolder;
            if (shown)
                self->m_host.showFolder(result->item, result->dataContext);
            else
                MIV_LOG_INFO(QStringLiteral("Command line: no folder to change to"));
            Q_EMIT self->changeFolderFinished(shown);
        });
    };
    plat::ConcurrentQueue::global(21)->async([work = std::move(work), done = std::move(done)] {
        try {
            work();
        } catch (const std::exception& e) {
            MIV_LOG_ERROR(QStringLiteral("Command line: changing the folder failed: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            MIV_LOG_ERROR(QStringLiteral("Command line: changing the folder failed"));
        }
        done();
    });
}

void MivCommandLineController::runShellCommand(const QString& command)
{
    const MivFileDataPtr folder = m_host.activeFolder ? m_host.activeFolder() : nullptr;
    auto process = std::make_shared<plat::Process>(QString::fromLatin1(kShell),
                                                   QStringList{QStringLiteral("-c"), command});
    process->setOutputMode(plat::Process::OutputMode::Combined);
    process->setWorkingDirectory(workingFolderFor(folder));
    // A group of its own, so stopping the command stops what it started.
    process->setOwnProcessGroup(true);
    plat::Error error;
    if (!process->start(&error)) {
        MIV_LOG_ERROR(QStringLiteral("Command line: %1").arg(error.localizedDescription()));
        showOutput(error.localizedDescription());
        return;
    }
    m_process = process;
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    if (m_stopButton)
        m_stopButton->show();
    const QPointer<MivCommandLineController> self(this);
    const auto cancelled = m_cancelled;
    plat::ConcurrentQueue::global(21)->async([self, process, command, cancelled] {
        QByteArray output;
        try {
            output = process->readAllOutput();
            process->waitForExit();
        } catch (...) {
            MIV_LOG_ERROR(QStringLiteral("Command line: reading the output failed"));
        }
        MivExec::runOnMainThreadAsync([self, command, output, cancelled] {
            if (self)
                self->shellCommandEnded(command, output, cancelled->load());
        });
    });
}

void MivCommandLineController::cancel()
{
    if (!m_process)
        return;
    MIV_LOG_INFO(QStringLiteral("Command line: stopping the running command"));
    m_cancelled->store(true);
    const std::shared_ptr<plat::Process> process = m_process;
    process->signalGroup(SIGTERM);
    // A command that ignores SIGTERM is killed a little later, off the GUI thread.
    plat::ConcurrentQueue::global(17)->async([process] {
        if (!process->waitForExit(plat::WaitClock::now() + kTerminateGrace))
            process->signalGroup(SIGKILL);
        // Members of the group that outlived the shell may hold the output.
        process->signalGroup(SIGKILL);
    });
}

void MivCommandLineController::shellCommandEnded(const QString& command, const QByteArray& output, bool cancelled)
{
    m_process.reset();
    m_cancelled.reset();
    if (m_stopButton)
        m_stopButton->hide();
    const QString text = QString::fromUtf8(output);
    MIV_LOG_INFO(QStringLiteral("Command line: \"%1\" ended%2").arg(command, cancelled ? QStringLiteral(" (stopped)") : QString()));
    if (!cancelled && !text.isEmpty())
        showOutput(text);
    Q_EMIT shellCommandFinished(command, text, cancelled);
}

void MivCommandLineController::showOutput(const QString& output)
{
    m_outputDialog = MivCommandOutputAlert::show(m_combo ? m_combo->window() : nullptr, output);
}

bool MivCommandLineController::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: while the combo box is being destroyed its children
    // still send events here, and the combo box must not be touched then.
    if ((event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) || !m_combo
        || (watched != m_combo->lineEdit() && watched != m_combo))
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::ShortcutOverride) {
        // The menus bind Return and Escape to panel commands: claimed here,
        // they come to the field as key presses instead of running those.
        const bool ours = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape)
                       && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (ours)
            event->accept();
        return ours;
    }
    if (key->key() == Qt::Key_Escape) {
        if (m_host.focusPanel)
            m_host.focusPanel();
        return true;
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        doCommandLineTask();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
