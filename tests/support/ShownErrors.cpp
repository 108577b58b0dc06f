#include "support/ShownErrors.h"

#include "FileData/MivErrorPresenter.h"

#include <gtest/gtest.h>

namespace mivtest {

void failOnShownErrors()
{
    MivErrorPresenter::setPresentationHandler(
        [](const plat::Error& error) { ADD_FAILURE() << "an error was shown: " << error.description().toStdString(); });
}

} // namespace mivtest
