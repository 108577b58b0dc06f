#pragma once

#include "app/archives/IDecompressHandler.h"

#include <QElapsedTimer>
#include <QString>

#include <memory>

// Tells an unpacking's progress to its handler a few times a second rather
// than for every entry: each report is a hop to the GUI thread, and one an
// entry was half the processor time of unpacking many small files.
class MivUnpackProgress
{
public:
    static constexpr qint64 kIntervalMs = 100;

    explicit MivUnpackProgress(std::shared_ptr<IDecompressHandler> handler)
        : m_handler(std::move(handler))
    {
        m_clock.start();
    }

    // Bytes written so far; the name is the entry being written.
    void advance(quint64 bytes, const QString& name)
    {
        m_bytes += bytes;
        if (m_handler && m_clock.elapsed() >= kIntervalMs) {
            m_clock.restart();
            m_handler->updateStatusWithMessage(name, m_bytes);
        }
    }
    // The last report, so the progress reaches the end.
    void finish(const QString& name)
    {
        if (m_handler)
            m_handler->updateStatusWithMessage(name, m_bytes);
    }
    quint64 bytes() const { return m_bytes; }

private:
    const std::shared_ptr<IDecompressHandler> m_handler;
    QElapsedTimer m_clock;
    quint64 m_bytes = 0;
};
