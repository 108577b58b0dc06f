#pragma once

#include "app/filetools/MivPermsRequest.h"
#include "app/filetools/MivProcessWindowController.h"
#include "platform/Error.h"
#include "platform/Mutex.h"

#include <QPointer>

#include <atomic>

class QLabel;

// Applies what the permissions dialog asked for, item by item in the order
// given, on the shared operation queue: the window shows the entry being
// changed once the work outlasts the show delay, and Cancel stops it before
// the next entry. The first failure ends the work and is shown. Local trees
// are walked through MivLocalAttributes (never through a link); other items
// through their own interface.
class MivPermsApplyWindowController : public MivProcessWindowController
{
    Q_OBJECT

public:
    explicit MivPermsApplyWindowController(MivPermsRequest request, QObject* parent = nullptr);
    ~MivPermsApplyWindowController() override;

    // The failure that ended the work; null when there was none.
    plat::Error failure() const;
    bool cancelled() const { return m_cancelled.load(); }
    // The entry the work is at.
    QString currentPath() const;

    void process() override;
    void abortModal() override;

    // One item and, by the option, what is below it. False on failure, with
    // the error when one is given (and logged), else shown.
    bool processPosix(quint64 posix, int option, const MivFileDataPtr& item, plat::Error* errorRes);

protected:
    void loadWindow(QWidget* window) override;

private:
    bool processLocal(quint64 posix, int option, const MivFileDataPtr& item, plat::Error& failure);
    bool processItem(quint64 posix, int option, const MivFileDataPtr& item, plat::Error& failure);
    void setCurrentPath(const QString& path);

    const MivPermsRequest m_request;
    std::atomic<bool> m_cancelled{false};
    mutable plat::Mutex m_lock;
    plat::Error m_failure MIV_GUARDED_BY(m_lock);
    QString m_currentPath MIV_GUARDED_BY(m_lock);
    // GUI thread: the label follows the work on a timer, not per entry.
    QPointer<QLabel> m_pathLabel;
};
