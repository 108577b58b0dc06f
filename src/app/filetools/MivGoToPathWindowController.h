#pragma once

#include "FileData/MivFileDataTypes.h"
#include "app/dialogs/MivModalWindowController.h"
#include "app/filetools/MivServerLocation.h"

#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The go-to sheet: the user types a path or a URL, or picks a folder, and
// the item goes to the opener. A path wrapped in single quotes (as copied
// from a terminal) loses them as it is typed; "~" is the home folder. A
// server's address (ftp, ftps, sftp or ssh, http or https for WebDAV, smb,
// afp) opens through MivServerLocation: a folder as a connected network place,
// a server's file below its folder's place; another URL goes to the item
// factory as it is. OK asks on a worker whether the item exists: only then
// the sheet ends and the opener gets it (a folder or a file); a missing one,
// or a server that cannot be reached, keeps the sheet open with a line
// saying why (none when the connection's own alert said it). While it asks,
// the text and Go wait, a busy row names the host being reached, and Cancel
// ends the sheet at once. GUI thread.
class MivGoToPathWindowController : public MivModalWindowController
{
    Q_OBJECT

public:
    using Opener = std::function<void(const MivFileDataPtr& item)>;

    // The sheet starts on the URL (without its password); an empty one is
    // the home folder.
    explicit MivGoToPathWindowController(const QUrl& contextURL, QObject* parent = nullptr);
    ~MivGoToPathWindowController() override;

    void setOpener(Opener opener) { m_opener = std::move(opener); }
    // The folder the sheet starts on: an address typed for its server logs
    // in as that folder did (user, password, key), so the panel's own
    // address opens without asking again.
    void setContextItem(const MivFileDataPtr& item) { m_contextItem = item; }
    // The root item of a place that logged in though the server refused
    // its folder: an address for its server that the context does not
    // serve logs in as it did, so a password typed for a refused folder is
    // not asked again. The sheet keeps the last such item of its own
    // checks; the window hands it on to its next sheet.
    void setKeptLogIn(const MivFileDataPtr& root) { m_keptLogIn = root; }
    MivFileDataPtr keptLogIn() const { return m_keptLogIn; }
    // Shows the sheet on the window and returns at once.
    void performOnSheetForWindow(QWidget* window);

    QLineEdit* pathField() const { return m_pathField; }
    QPushButton* pathButton() const { return m_pathButton; }
    QPushButton* goButton() const { return m_goButton; }
    // The busy indicator and the line saying what the check is doing.
    QWidget* busyRow() const { return m_busyRow; }
    QLabel* busyLabel() const { return m_busyLabel; }
    // What the busy row says while the location is checked: the server's
    // host and port for a server's address.
    static QString workText(const QUrl& location);
    // What the text stands for: a file URL for a path, the URL for a text
    // with "://"; empty for an empty text or a URL that does not parse.
    QUrl pathUrl() const { return m_pathUrl; }
    // Without touching the disk: the leading "~" expanded, the path
    // standardised, "/" put in front of a relative one.
    static QUrl locationForText(const QString& text);
    // MivServerLocation::serverAddress.
    static QUrl serverAddress(const QUrl& url);

    // The typed text changed: quotes around it go, the location follows.
    void controlTextDidChange();
    // Opens the folder chooser (file locations only) as a sheet.
    void selectPathAction();
    // Starts the check on a worker and keeps the sheet until it answers.
    bool validate() override;
    void processResult(int response) override;

Q_SIGNALS:
    // OK's check answered: the item exists (the sheet ends) or not; false
    // too for a check whose sheet was cancelled meanwhile.
    void resolved(bool exists);

protected:
    void loadWindow(QWidget* window) override;
    void didBuildControls() override;

private:
    void refresh();
    // The running check's answer is no longer wanted: it ends without
    // telling anything.
    void abandonCheck();
    void pathUpdated();
    // A check starts (saying what it does) or has answered.
    void setChecking(bool checking, const QString& work = QString());
    // The line under the field; an empty one is hidden.
    void showMessage(const QString& message);
    // The sheet's height follows its rows, shrinking as well as growing.
    void fitHeight();
    // On a worker: the item the text stands for, when it exists; otherwise
    // why not, and whether the user was told already. Once abandoned,
    // nothing is shown to the user.
    static MivServerLocation::Outcome existingItem(const QUrl& location, const QString& text,
                                                   const MivFileDataPtr& context, const MivFileDataPtr& keptLogIn,
                                                   const std::atomic<bool>& abandoned);

    QUrl m_contextURL;
    QUrl m_pathUrl;
    Opener m_opener;
    MivFileDataPtr m_item;
    MivFileDataPtr m_contextItem;
    MivFileDataPtr m_keptLogIn;
    bool m_checking = false;
    std::shared_ptr<std::atomic<bool>> m_abandoned;
    QLineEdit* m_pathField = nullptr;
    QPushButton* m_pathButton = nullptr;
    QLabel* m_messageLabel = nullptr;
    QPushButton* m_goButton = nullptr;
    QWidget* m_busyRow = nullptr;
    QLabel* m_busyLabel = nullptr;
    QTimer* m_busyTimer = nullptr;
};
