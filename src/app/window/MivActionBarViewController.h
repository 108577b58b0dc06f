#pragma once

#include "FileData/MivFileDataTypes.h"
#include "platform/NotificationToken.h"

#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class MivActionButton;
class MivActionStatusHolder;
class MivAlert;
class MivFilesViewController;
class MivWinController;
class QMenu;
class QStackedLayout;

namespace plat {
class SerialQueue;
}

// The action bar under the panels: one button per file command, each
// captioned with the key of its command in the main menu's file-commands
// menu, and a second row shown while Shift is held in a panel. It carries
// out the file commands for the bar, the menu and the toolbar alike; the
// work of new folders, new files and deletions runs on a worker, and the
// GUI thread continues when it is done. GUI thread only.
class MivActionBarViewController : public QWidget
{
    Q_OBJECT

public:
    // The file commands, in the order of the file-commands menu. A button's
    // tag equals its menu item's tag.
    struct Command
    {
        const char* action;
        int tag;
        const char* title;
        QKeySequence key;
        bool (MivActionStatusHolder::*enabled)() const;
    };
    static const QList<Command>& commands();
    // The command of that action; null for none.
    static const Command* command(const QString& action);
    // Built (MivCommandAvailability) and possible now (the holder's flag).
    static bool commandEnabled(const QString& action);

    // The bar fills the window's action-bar area.
    MivActionBarViewController(QWidget* area, MivWinController* window);
    ~MivActionBarViewController() override;

    QWidget* normalView() const { return m_normalView; }
    QWidget* alternativeView() const { return m_alternativeView; }
    bool alternativeShown() const;
    void showAlternativeView();
    void switchToNormalView();
    // The Shift row while Shift is among the modifiers, else the plain one.
    void followModifiers(Qt::KeyboardModifiers modifiers);
    MivActionButton* button(const QString& action) const;

    // Rebuilds both rows' captions from their titles and the menu's keys.
    void refreshButtons();
    void onActionsStateChanged();
    // The display text of a key, as the bar and the menus show it.
    static QString keyText(const QKeySequence& key);

    // Runs the command of that action name (bar, menu and toolbar).
    void runCommand(const QString& action);
    void viewFile();
    void editFile();
    void copyFile();
    void moveFile();
    void createSymlink();
    void mkDir();
    void createNewFile();
    // The focused item's name opens for editing in the active panel.
    void rename();
    void deleteFile();
    void moveToTrash();
    void compress();
    void uncompress();
    void compressHere();
    void uncompressHere();

    // The informative text of the delete question.
    static QString deleteQuestionInfo(const QList<MivFileDataPtr>& items);
    // The trash question names what it is about, as the delete question does.
    static QString trashQuestionInfo(const QList<MivFileDataPtr>& items);
    MivFilesViewController* activePanel() const;

Q_SIGNALS:
    // A command's work has ended (its folder refreshed), or it was given up.
    void commandFinished(const QString& action);

private:
    MivFilesViewController* prepareAction();
    QMenu* fileCommandsMenu() const;
    void addButton(QWidget* row, const Command& command);
    enum class NewItem { Folder, File };
    void askForNewItem(NewItem kind);
    void makeNewItem(NewItem kind, const std::shared_ptr<MivFilesViewController>& panel, const QString& name);
    void removeItems(const std::shared_ptr<MivFilesViewController>& panel, const QList<MivFileDataPtr>& items);
    void trashItems(const std::shared_ptr<MivFilesViewController>& panel, const QList<MivFileDataPtr>& items);
    static MivAlert* makeTrashQuestion(const QList<MivFileDataPtr>& items);
    // Runs the work on the worker; the continuation follows on the GUI thread.
    void runOnWorker(std::function<void()> work, std::function<void()> then);

    QPointer<MivWinController> m_window;
    QStackedLayout* m_rows = nullptr;
    QWidget* m_normalView = nullptr;
    QWidget* m_alternativeView = nullptr;
    std::shared_ptr<plat::SerialQueue> m_worker;
    plat::NotificationToken m_stateObserver;
};
