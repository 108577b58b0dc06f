#include "app/dialogs/MivArchivePasswordPrompt.h"

#include "FileData/MivExec.h"
#include "app/dialogs/MivArchivePasswordWindowController.h"
#include "platform/Log.h"
#include "platform/Mutex.h"
#include "platform/Wait.h"

#include <QCoreApplication>
#include <QPointer>

#include <condition_variable>
#include <memory>

namespace {

// One answer, handed from the GUI thread to the worker waiting for it. The
// first one given counts; whoever lets go of the last reference without
// giving one gives none, so the worker is released whatever happens to the
// dialog or the task that shows it.
class Handoff
{
public:
    void give(const QString& password)
    {
        {
            plat::MutexLock lock(m_mutex);
            if (m_done)
                return;
            m_done = true;
            m_password = password;
        }
        m_cv.notify_all();
    }

    QString wait()
    {
        plat::MutexLock lock(m_mutex);
        plat::waitUntil(lock.uniqueLock(), m_cv, [this]() MIV_REQUIRES(m_mutex) { return m_done; });
        return m_password;
    }

private:
    plat::Mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done MIV_GUARDED_BY(m_mutex) = false;
    QString m_password MIV_GUARDED_BY(m_mutex);
};

class Settle
{
public:
    explicit Settle(std::shared_ptr<Handoff> handoff)
        : m_handoff(std::move(handoff))
    {
    }
    ~Settle() { m_handoff->give(QString()); }
    Settle(const Settle&) = delete;
    Settle& operator=(const Settle&) = delete;

    void give(const QString& password) { m_handoff->give(password); }

private:
    const std::shared_ptr<Handoff> m_handoff;
};

} // namespace

QString MivArchivePasswordPrompt::password(const Question& question)
{
    if (MivExec::isMainThread()) {
        MIV_LOG_WARN(
            QStringLiteral("The password of %1 was asked for on the GUI thread: none given").arg(question.archive));
        return QString();
    }
    const auto handoff = std::make_shared<Handoff>();
    {
        auto settle = std::make_shared<Settle>(handoff);
        MivExec::runAsyncOnMainThread([question, settle]() mutable {
            ask(question, [settle = std::move(settle)](const QString& password) { settle->give(password); });
        });
    }
    return handoff->wait();
}

void MivArchivePasswordPrompt::ask(const Question& question, Answer answer)
{
    // The application owns a dialog under way: one still open at exit goes
    // with it and, with it, its continuation, which then answers none.
    auto* dialog = new MivArchivePasswordWindowController(QCoreApplication::instance());
    dialog->setQuestion(question);
    QPointer<MivArchivePasswordWindowController> alive(dialog);
    dialog->showModalAsync(nullptr, [alive, answer = std::move(answer)](int response) {
        QString password;
        if (alive) {
            if (response == MivModalWindowController::kResponseStop)
                password = alive->enteredPassword();
            alive->deleteLater();
        }
        answer(password);
    });
}
