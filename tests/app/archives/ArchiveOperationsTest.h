#pragma once

#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "app/archives/MivLibArchivePlugin.h"
#include "app/operations/MivOperationsController.h"
#include "platform/Error.h"
#include "platform/Mutex.h"
#include "support/WaitUntil.h"

#include <QList>
#include <QString>

#include <memory>

namespace archivetest {

// A test folder for archive operations: the file layer's hooks are
// registered, the operations' notices go nowhere, and every operation has
// ended before the folder goes. A suite that looks at what the operations
// said calls recordShownErrors() in its SetUp.
class ArchiveOperationsTest : public localtest::LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivFileDataManager::registerHooks();
        m_previousNotifier = MivOperationsController::setNotifier([](const QString&) {});
        m_plugins = MivLibArchivePlugin::allSupported();
    }
    void TearDown() override
    {
        EXPECT_TRUE(
            mivtest::waitUntil([] { return MivOperationsController::instance().registeredOperations().isEmpty(); }));
        MivOperationsController::setNotifier(m_previousNotifier);
        MivErrorPresenter::setPresentationHandler(nullptr);
        LocalFolderTest::TearDown();
    }

    // Errors the operations show are kept, from any thread, instead of shown.
    void recordShownErrors()
    {
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) {
            plat::MutexLock lock(m_errorsLock);
            m_errors.append(error);
        });
    }
    QList<plat::Error> shownErrors() const
    {
        plat::MutexLock lock(m_errorsLock);
        return m_errors;
    }
    void clearErrors()
    {
        plat::MutexLock lock(m_errorsLock);
        m_errors.clear();
    }

    // The archive library's plug-in for the key prefix ("tar://", …), the
    // same one for the whole case.
    std::shared_ptr<MivLibArchivePlugin> plugin(const QString& prefix) const
    {
        for (const auto& each : m_plugins) {
            if (each->rootPrefix() == prefix)
                return each;
        }
        return nullptr;
    }

    // The archive library's plug-ins, one of each format, for the case.
    QList<std::shared_ptr<MivLibArchivePlugin>> m_plugins;
    mutable plat::Mutex m_errorsLock;
    QList<plat::Error> m_errors MIV_GUARDED_BY(m_errorsLock);

private:
    MivOperationsController::Notifier m_previousNotifier;
};

} // namespace archivetest
