/*
 * Collects presented errors by taking over the presenter's handler; a mutex guards the list
 * between recording and reading.
 */
#include "support/PresentedErrors.h"

#include "FileData/MivErrorPresenter.h"

namespace mivtest {

PresentedErrors::PresentedErrors()
{
    // The handler captures this, so the destructor must empty it.
    MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) {
        std::lock_guard lock(m_mutex);
        m_errors.append(error);
    });
}

PresentedErrors::~PresentedErrors() { MivErrorPresenter::setPresentationHandler({}); }

QList<plat::Error> PresentedErrors::errors() const
{
    std::lock_guard lock(m_mutex);
    return m_errors;
}

qsizetype PresentedErrors::count() const
{
    std::lock_guard lock(m_mutex);
    return m_errors.size();
}

} // namespace mivtest
