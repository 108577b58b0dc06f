#pragma once

#include "platform/Error.h"

#include <QList>

#include <mutex>

namespace mivtest {

// Records the errors shown to the user while it lives (from any thread);
// the presentation handler is emptied when it goes.
class PresentedErrors
{
public:
    PresentedErrors();
    ~PresentedErrors();
    PresentedErrors(const PresentedErrors&) = delete;
    PresentedErrors& operator=(const PresentedErrors&) = delete;

    QList<plat::Error> errors() const;
    qsizetype count() const;

private:
    mutable std::mutex m_mutex;
    QList<plat::Error> m_errors;
};

} // namespace mivtest
