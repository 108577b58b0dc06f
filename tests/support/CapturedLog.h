#pragma once

#include "platform/Log.h"
#include "support/ScopedLogState.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace mivtest {

// Collects the lines logged while it lives, then puts the earlier logger
// state back. The lines are owned by the installed layout, not by this
// object: the logger hands workers a copy of the layout, so a worker may
// still write a line after the test that made it has gone. Lines keep going
// through the earlier layout, so the output looks as it did.
class CapturedLog
{
public:
    CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Every line's text, in the order they were written.
    QStringList texts() const;
    // Every line as "<flag> <text>", the flag a plat::LogLevel value.
    QStringList textsWithLevel() const;
    // The texts of lines as severe as level or more (Error is the most).
    QStringList textsAtLeast(plat::LogLevel level) const;
    // How many lines hold part.
    qsizetype count(const QString& part) const;

private:
    struct Lines;
    std::shared_ptr<Lines> m_lines;
    ScopedLogState m_restore;
};

} // namespace mivtest
