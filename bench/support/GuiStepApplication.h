#pragma once

#include <QApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QString>
#include <QThread>
#include <QWidget>

#include <time.h>

namespace bench {

// The application of a benchmark that wants to know what its GUI thread
// spends its time on: every event the GUI thread handles from its loop
// (not the events sent while handling one, which count with it) is timed
// in the thread's processor time, and the costliest one is kept with a
// name: the event's type, its receiver's class and object name, and the
// nearest named object around the receiver, with the costliest event sent
// while handling it (a window's repaint sends one to each widget it
// paints). GuiGapProbe reads it to name the thread's longest step.
class GuiStepApplication : public QApplication
{
public:
    struct Step
    {
        qint64 cpuNs = 0;
        QString name;
    };

    GuiStepApplication(int& argc, char** argv)
        : QApplication(argc, argv)
    {
    }

    // The running application when it is one of these, else null.
    static GuiStepApplication* instance() { return dynamic_cast<GuiStepApplication*>(QCoreApplication::instance()); }

    // The costliest event handled since the last call, forgotten here.
    Step takeLongest()
    {
        Step longest = std::move(m_longest);
        m_longest = Step();
        return longest;
    }

    static qint64 threadCpuNs()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        // Read before the event: it may delete its receiver.
        const QString name = nameOf(receiver, event);
        const bool outermost = m_depth == 0;
        if (outermost)
            m_inner = Step();
        const qint64 before = threadCpuNs();
        ++m_depth;
        bool handled = false;
        try {
            handled = QApplication::notify(receiver, event);
        } catch (...) {
            --m_depth;
            throw;
        }
        --m_depth;
        const qint64 took = threadCpuNs() - before;
        if (!outermost) {
            if (took > m_inner.cpuNs)
                m_inner = {took, name};
        } else if (took > m_longest.cpuNs) {
            m_longest.cpuNs = took;
            m_longest.name = name;
            if (m_inner.cpuNs > 0)
                m_longest.name += QStringLiteral(" (%1 ms of it in %2)")
                                      .arg(double(m_inner.cpuNs) / 1e6, 0, 'f', 1)
                                      .arg(m_inner.name);
        }
        return handled;
    }

private:
    static QString nameOf(const QObject* receiver, const QEvent* event)
    {
        const char* className = receiver ? receiver->metaObject()->className() : "nothing";
        const QString objectName = receiver ? receiver->objectName() : QString();
        const QObject* named = receiver ? receiver->parent() : nullptr;
        while (named && named->objectName().isEmpty())
            named = named->parent();
        const QEvent::Type type = event->type();
        const char* typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
        return QStringLiteral("%1 to %2%3%4")
            .arg(typeName ? QString::fromLatin1(typeName) : QString::number(int(type)), QString::fromLatin1(className),
                 objectName.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(objectName),
                 named ? QStringLiteral(" in \"%1\"").arg(named->objectName()) : QString());
    }

    int m_depth = 0;
    Step m_longest;
    // The costliest event sent while handling the present outermost one.
    Step m_inner;
};

} // namespace bench
