/*
 * Makes local copy steps fail in two ways, by a full volume and by a taken name, and checks the
 * error that reaches the step's delegate. Both rows copy into the same small tmpfs, so the file
 * already lying there also shows that a failed step neither damages the destination nor leaves a
 * partial file behind.
 */
#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataManager.h"
#include "OperationTestSupport.h"
#include "app/operations/MivFileOperationData.h"
#include "platform/PosixError.h"
#include "support/ScopedTmpfs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace {

using localtest::LocalFolderTest;

class LocalStepErrorTest : public LocalFolderTest
{
protected:
    void SetUp() override
    {
        LocalFolderTest::SetUp();
        MivFileDataManager::registerHooks();
        MivErrorPresenter::setPresentationHandler([](const plat::Error&) {});
    }
    void TearDown() override
    {
        MivErrorPresenter::setPresentationHandler({});
        LocalFolderTest::TearDown();
    }
};

// A local step that fails tells the operation's delegate which entry failed
// and why, in the program's error domain, with the step's status as its code
// (the controller decides by the code). A taken name keeps the text the
// controller's question is made of.
TEST_F(LocalStepErrorTest, AFailedStepNamesTheEntryAndTheCause)
{
    const QString small = path(QStringLiteral("small"));
    // The volume holds 1 MiB and "big" is 3 << 20 = 3145728 bytes, three times as much, so the
    // copy must run out of space. Where no tmpfs can be mounted the test is skipped.
    mivtest::ScopedTmpfs volume(small, QStringLiteral("1M"));
    if (!volume.mounted())
        GTEST_SKIP() << volume.whyNot();
    write(path(QStringLiteral("big")), QByteArray(3 << 20, 'b'));
    write(path(QStringLiteral("taken")), "new");
    write(small + QStringLiteral("/taken"), "old");
    struct Case
    {
        const char* source;
        qint32 status;
        QString text;
    };
    // The null text in the second row is a marker: it selects the looser check for "already
    // exists" below, while the first row's text must match in full, with the small volume's path
    // put in for %1.
    const Case cases[] = {
        {"big", plat::osstatus::dskFulErr,
         QStringLiteral("Cannot write \u201c%1/big\u201d: no space left on device.").arg(small)},
        {"taken", plat::osstatus::dupFNErr, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const auto delegate = std::make_shared<optest::StepDelegate>();
        const auto record = MivFileOperationData::create(delegate);
        delegate->record = record;
        record->setOperation(MivFileOperationData::kCopy);
        record->setSource({item(path(QLatin1String(c.source)))});
        record->setCurrentSourceIndex(0);
        record->setDest(item(small));
        record->setOption(MivFileOperationData::kOptionAsk);
        // The step counts as run even though it fails; the failure itself is seen in the
        // delegate's error count.
        ASSERT_TRUE(optest::runStep(record, delegate));
        ASSERT_EQ(delegate->errors.load(), 1);
        const plat::Error error = delegate->lastError();
        EXPECT_EQ(error.code(), c.status) << error.description().toStdString();
        if (c.text.isNull()) {
            EXPECT_TRUE(error.localizedDescription().contains(QLatin1String("already exists")))
                << error.description().toStdString();
        } else {
            EXPECT_EQ(error.domain(), QLatin1String(MivFileOperationErrorDomain));
            EXPECT_EQ(error.localizedDescription(), c.text);
        }
        // Hidden entries are listed too, so a cut-off "big" or a temporary file left by the first
        // row would fail here.
        EXPECT_EQ(QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("taken")});
        QFile kept(small + QStringLiteral("/taken"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("old"));
    }
}

} // namespace
