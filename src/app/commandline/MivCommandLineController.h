#pragma once

#include "FileData/MivFileData.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QDialog;
class QToolButton;

namespace plat {
class Process;
class SerialQueue;
} // namespace plat

// The window's command line: an editable combo box whose items are the
// history of run commands, newest first. "cmd" opens a terminal on the
// active folder, "cd PATH" changes the active panel's folder, anything else
// runs through /bin/sh in the active panel's folder (a local one; else the
// home folder). Shell commands run off the GUI thread, one at a time, and
// can be stopped; their output, when there is some, is shown at the end.
// GUI thread; the combo box and the stop button belong to the window.
class MivCommandLineController : public QObject
{
    Q_OBJECT

public:
    // What the command line needs of the window.
    struct Host
    {
        // The active panel's folder; null without an active panel.
        std::function<MivFileDataPtr()> activeFolder;
        std::function<void()> openTerminal;
        // The active side shows the folder (with the saved-location record
        // of a remote folder, when given) and its panel takes the focus.
        std::function<void(const MivFileDataPtr& folder, const std::optional<QVariantMap>& dataContext)> showFolder;
        // The focus goes back to the active panel.
        std::function<void()> focusPanel;
    };

    static constexpr int kHistoryLimit = 20;
    static constexpr const char* kShell = "/bin/sh";

    enum class Kind { Terminal, ChangeFolder, Shell };
    struct Parsed
    {
        Kind kind = Kind::Shell;
        // The path of "cd", the text for the shell.
        QString argument;
    };

    // The stop button goes beside the combo box, in its row.
    MivCommandLineController(QComboBox* combo, Host host, QObject* parent = nullptr);
    ~MivCommandLineController() override;

    // "cmd" exactly opens the terminal; "cd " and a path changes the folder
    // (the path trimmed); everything else, "CMD" and "cd" alone included,
    // goes to the shell.
    static Parsed parse(const QString& text);
    // The history after running the command: every equal entry removed, the
    // command put at the top, and one entry dropped from the end when that
    // makes more than the limit.
    static QStringList historyAfterRun(QStringList history, const QString& command);
    // Where a shell command runs: the folder's path when it is a local
    // folder, else the home folder.
    static QString workingFolderFor(const MivFileDataPtr& folder);
    // The URL "cd PATH" leads to from the folder: an absolute path stays on
    // the folder's disk or server, a relative one goes below the folder.
    // None for a folder that is not URL-based.
    static std::optional<QUrl> changeFolderUrl(const MivFileDataPtr& folder, const QString& path);

    // Runs the combo box's text (its action: Return in the field).
    void doCommandLineTask();
    // A shell command is running.
    bool isRunning() const { return m_process != nullptr; }
    // Stops the running shell command and everything it started.
    void cancel();
    QToolButton* stopButton() const;
    // The last output dialog, while it is open.
    QDialog* outputDialog() const;

Q_SIGNALS:
    // A shell command ended (GUI thread): its output as read, and whether it
    // was stopped.
    void shellCommandFinished(const QString& command, const QString& output, bool cancelled);
    // A "cd" ended: whether a folder came out and was shown.
    void changeFolderFinished(bool shown);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void updateCommandLineComboValues(const QString& command);
    void changeFolder(const QString& path);
    void runShellCommand(const QString& command);
    void shellCommandEnded(const QString& command, const QByteArray& output, bool cancelled);
    void showOutput(const QString& output);

    QPointer<QComboBox> m_combo;
    QPointer<QToolButton> m_stopButton;
    Host m_host;
    std::shared_ptr<plat::SerialQueue> m_queue;
    std::shared_ptr<plat::Process> m_process;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    QPointer<QDialog> m_outputDialog;
};
