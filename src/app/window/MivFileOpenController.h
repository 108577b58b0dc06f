#pragma once

#include "FileData/MivFileDataTypes.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

class MivRemoteEditSynchronizer;
namespace plat {
class SerialQueue;
}

// The window's file opener: view and edit open a file in the external
// program that the settings name for its extension (or the general viewer
// or editor), else in the built-in viewer and editor. An item that is not a
// local file is first copied to a local temporary file on a worker (a large
// one after the size question); the opening then goes on on the GUI thread,
// and the copy is watched so that its changes go back to the remote file.
// An unreadable item, or a declined or failed copy, opens nothing; an entry
// that is no regular file (a named pipe, a device) is refused with an alert
// that says what it is.
//
// A child of the window controller; GUI thread.
class MivFileOpenController : public QObject
{
    Q_OBJECT

public:
    explicit MivFileOpenController(QObject* parent = nullptr);
    ~MivFileOpenController() override;

    // operation: MivFileDataOpener::kOperationOpen (view) or kOperationEdit.
    // done runs on the GUI thread once the opening ended, whatever came of it.
    void openFile(const MivFileDataPtr& item, qint32 operation, std::function<void()> done = {});

    // The external program for the extension (edit or view), the missing
    // configured one reported with -14, then the general program; null for
    // none.
    static QString extAppForExtension(const QString& extension, bool forEdit);
    // The first entry of the table ("exts", "appPath", "viewEnabled",
    // "editEnabled") that is enabled for the use and lists the extension
    // (compared in lower case, the list split at "," and not trimmed).
    static QString applicationForExtension(const QVariant& table, const QString& extension, bool forEdit);
    // Starts the program with the path; whether it was started.
    static bool openInExtApp(const QString& path, const QString& app);
    bool doOpenInExtApp(const MivFileDataPtr& local, const MivFileDataPtr& remote, bool forEdit);
    void doOpenInBuiltInEditor(const MivFileDataPtr& local, const MivFileDataPtr& remote, bool forEdit);

    std::shared_ptr<MivRemoteEditSynchronizer> synchronizer() const { return m_synchronizer; }
    // Openings whose local copy is still being made.
    int pendingOpenings() const { return m_pending; }

    // At quit: the watches stop and the local copies go.
    void shutdown();

private:
    std::shared_ptr<MivRemoteEditSynchronizer> m_synchronizer;
    std::shared_ptr<plat::SerialQueue> m_queue;
    int m_pending = 0;
};
