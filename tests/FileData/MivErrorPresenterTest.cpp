/*
 * Checks how errors are built from messages, status codes and exceptions, and how they are
 * presented. The fixture puts a recording handler in place of the alert; errors raised on any
 * thread reach it on the main thread, and the synchronous calls return only after it has run, so
 * their tests read the records without waiting. Asynchronous calls need the main thread drained
 * first. The later tests put gates on a worker thread, which hold back its errors and its
 * questions to the user, and cover a handler that throws or is not there.
 */
#include "FileData/MivErrorPresenter.h"
#include "FileData/MivExec.h"
#include "FileData/MivFileDataHelpers.h"

#include "FactorySupport.h"
#include "support/CapturedLog.h"
#include "support/TestThread.h"

#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

// Outside any namespace, so its name reads plainly in the description.
struct SilentException : std::exception
{
    // An empty text gives the presenter no reason to show, so it falls back on the name of the
    // type.
    const char* what() const noexcept override { return ""; }
};

namespace {

using namespace std::chrono_literals;

const QString kDomain = QLatin1String(MivFileOperationErrorDomain);

// Records each presented error together with whether the main thread ran the handler. The handler
// captures this, so TearDown() must remove it before the fixture goes; tests that set a handler of
// their own rely on the same removal.
class MivErrorPresenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_presented.push_back(error);
            m_presentedOnMainThread.push_back(MivExec::isMainThread());
        });
    }
    void TearDown() override { MivErrorPresenter::setPresentationHandler({}); }

    // Waits until the main thread has run everything posted before.
    static void drainMainThread()
    {
        MivExec::runOnMainThread([] {});
    }

    // Takes the lock itself, and the mutex is not recursive, so it must not be called with m_mutex
    // held.
    std::vector<plat::Error> presented()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_presented;
    }

    std::mutex m_mutex;
    std::vector<plat::Error> m_presented;
    std::vector<bool> m_presentedOnMainThread;
};

TEST(MivErrorPresenterBuildTest, DescriptionOfMessageAndInformativeText)
{
    struct Row
    {
        QString message;
        QString inform;
        QString description;
    };
    // A null text is left out along with the separator, while an empty but non-null message still
    // counts: the last row keeps ": \n" in front of "i".
    const Row rows[] = {
        {QStringLiteral("m"), QStringLiteral("i"), QStringLiteral("m: \ni")},
        {QString(), QStringLiteral("i"), QStringLiteral("i")},
        {QStringLiteral("m"), QString(), QStringLiteral("m")},
        {QStringLiteral(""), QStringLiteral("i"), QStringLiteral(": \ni")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.description.toStdString());
        const plat::Error error = MivErrorPresenter::makeFileOperationErrorWithCode(-31, row.message, row.inform);
        EXPECT_EQ(error.domain(), QStringLiteral("com.quorvex.MivFileOperationErrorDomain"));
        EXPECT_EQ(error.code(), -31);
        EXPECT_EQ(error.localizedDescription(), row.description);
        EXPECT_EQ(error.userInfo().keys(), QStringList{QLatin1String(plat::kLocalizedDescriptionKey)});
    }
    EXPECT_EQ(MivErrorPresenter::makeFileOperationErrorWithCode(-32, QStringLiteral("m")).localizedDescription(),
              QStringLiteral("m"));

    // Neither text: no empty alert, the error names its domain and code.
    const plat::Error bare = MivErrorPresenter::makeFileOperationErrorWithCode(-12, QString(), QString());
    // The error carries no description of its own, yet localizedDescription() still makes up a
    // text from what it has.
    EXPECT_FALSE(bare.hasLocalizedDescription());
    EXPECT_TRUE(bare.localizedDescription().contains(kDomain));
}

TEST(MivErrorPresenterBuildTest, ErrorsFromStatusCodes)
{
    const plat::Error known = MivErrorPresenter::errorFromStatus(-43, QString());
    EXPECT_EQ(known.domain(), QStringLiteral("MivStatusErrorDomain"));
    EXPECT_EQ(known.code(), -43);
    EXPECT_EQ(known.localizedDescription(), QStringLiteral("fnfErr.  File not found."));
    // A given message goes in front of the status text, joined by " \n ".
    EXPECT_EQ(MivErrorPresenter::errorFromStatus(-43, QStringLiteral("Cannot open")).localizedDescription(),
              QStringLiteral("Cannot open \n fnfErr.  File not found."));

    const plat::Error unknown = MivErrorPresenter::errorFromStatus(-987654, QString());
    EXPECT_EQ(unknown.code(), -987654);
    // For an unknown code the description is present but empty, unlike the bare error of the test
    // above, which has none.
    EXPECT_TRUE(unknown.hasLocalizedDescription());
    EXPECT_EQ(unknown.localizedDescription(), QString());
    EXPECT_EQ(MivErrorPresenter::osStatusText(-987654), QString());

    EXPECT_EQ(MivErrorPresenter::keyringStatusText(-25300),
              QStringLiteral("The specified item could not be found in the keyring."));
    // The keyring text names an unknown code, where osStatusText() gives an empty string.
    EXPECT_TRUE(MivErrorPresenter::keyringStatusText(-987654).contains(QStringLiteral("-987654")));
}

TEST(MivErrorPresenterBuildTest, UnderlyingError)
{
    const plat::Error third(QStringLiteral("c"), 3, QStringLiteral("third"));
    const plat::Error second = plat::Error(QStringLiteral("b"), 2, QStringLiteral("second")).withUnderlyingError(third);
    const plat::Error first = plat::Error(QStringLiteral("a"), 1, QStringLiteral("first")).withUnderlyingError(second);
    // The whole chain is followed, from first over second to third. An error with nothing beneath
    // it is its own deepest error.
    EXPECT_EQ(MivErrorPresenter::underlyingError(first), third);
    EXPECT_EQ(MivErrorPresenter::underlyingError(third), third);

    QVariantMap info;
    // The entry has the right key but holds a string, so the search stops there and gives back the
    // error it started from.
    info.insert(QLatin1String(plat::kUnderlyingErrorKey), QStringLiteral("not an error"));
    const plat::Error odd(QStringLiteral("a"), 1, info);
    EXPECT_EQ(MivErrorPresenter::underlyingError(odd), odd);
}

TEST(MivErrorPresenterBuildTest, ErrorsFromExceptions)
{
    const plat::Error withReason = MivErrorPresenter::makeErrorWithException(std::runtime_error("disk gone"));
    EXPECT_TRUE(withReason.is(MivFileOperationErrorDomain, -500));
    EXPECT_EQ(withReason.localizedDescription(), QStringLiteral("disk gone"));

    const plat::Error silent = MivErrorPresenter::makeErrorWithException(SilentException());
    EXPECT_TRUE(silent.is(MivFileOperationErrorDomain, -500));
    EXPECT_EQ(silent.localizedDescription(), QStringLiteral("Error: SilentException"));
}

TEST_F(MivErrorPresenterTest, ExceptionsArePresentedWithCode500)
{
    MivErrorPresenter::presentException(std::runtime_error("boom"));
    // The message and the exception's text are joined by the same ": \n" as in the built errors.
    // The third call has an exception without text, so the name of its type takes that place.
    MivErrorPresenter::presentException(std::runtime_error("boom"), QStringLiteral("Error while listing entries for path: /x"));
    MivErrorPresenter::presentException(SilentException(), QStringLiteral("m"));
    // No drain is needed: each of the calls returned only after its error was presented.
    const std::vector<plat::Error> shown = presented();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_TRUE(shown[0].is(MivFileOperationErrorDomain, -500));
    EXPECT_EQ(shown[0].localizedDescription(), QStringLiteral("boom"));
    EXPECT_EQ(shown[1].localizedDescription(), QStringLiteral("Error while listing entries for path: /x: \nboom"));
    EXPECT_EQ(shown[2].localizedDescription(), QStringLiteral("m: \nError: SilentException"));
}

TEST_F(MivErrorPresenterTest, PresentsOnTheMainThreadAndTheDeepestErrorOnRequest)
{
    const plat::Error inner(QStringLiteral("inner"), 2, QStringLiteral("inner"));
    const plat::Error outer = plat::Error(QStringLiteral("outer"), 1, QStringLiteral("outer")).withUnderlyingError(inner);
    MivErrorPresenter::presentError(outer);
    // The second argument asks for the deepest error, so the same outer error is shown as inner
    // this time.
    MivErrorPresenter::presentError(outer, true);
    MivErrorPresenter::showError(-48);
    MivErrorPresenter::presentErrorWithCode(-33, QStringLiteral("File a cannot be removed"));

    const std::vector<plat::Error> shown = presented();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], outer);
    EXPECT_EQ(shown[1], inner);
    EXPECT_TRUE(shown[2].is(plat::kOSStatusErrorDomain, -48));
    EXPECT_TRUE(shown[3].is(MivFileOperationErrorDomain, -33));
    std::lock_guard<std::mutex> guard(m_mutex);
    // The records of errors and threads grow together, so four entries, all true, mean that none
    // of the four errors was handled elsewhere.
    EXPECT_EQ(m_presentedOnMainThread, std::vector<bool>(4, true));
}

TEST_F(MivErrorPresenterTest, ANullErrorIsIgnored)
{
    MivErrorPresenter::presentError(plat::Error());
    MivErrorPresenter::presentAsyncError(plat::Error(), false);
    MivErrorPresenter::doPresentError(plat::Error(), true);
    // presentAsyncError() returns before its alert, so without the drain an error wrongly let
    // through could arrive after the check.
    drainMainThread();
    EXPECT_TRUE(presented().empty());
}

TEST_F(MivErrorPresenterTest, AWorkerWaitsUntilTheAlertIsDismissed)
{
    std::promise<void> entered;
    std::promise<void> dismiss;
    std::shared_future<void> dismissed = dismiss.get_future().share();
    MivErrorPresenter::setPresentationHandler([&](const plat::Error&) {
        // A promise can be set only once, so a second alert would throw here. The wait below
        // stands for the user reading the alert; its limit keeps a failed test from hanging.
        entered.set_value();
        dismissed.wait_for(30s);
    });

    std::atomic<bool> returned{false};
    mivtest::TestThread worker([&] {
        MivErrorPresenter::presentErrorWithCode(-15, QStringLiteral("Text 'x' not found"));
        returned = true;
    });
    ASSERT_EQ(entered.get_future().wait_for(30s), std::future_status::ready);
    // At this point the handler is known to be running and cannot end before dismiss is set, so a
    // true value would mean that the worker did not wait.
    EXPECT_FALSE(returned.load()); // the alert is still up
    dismiss.set_value();
    worker.join();
    EXPECT_TRUE(returned.load());
}

TEST_F(MivErrorPresenterTest, OnTheMainThreadPresentingReturnsAfterTheAlert)
{
    bool shownBeforeReturn = false;
    MivExec::runOnMainThread([&] {
        MivErrorPresenter::presentErrorWithCode(-23, QStringLiteral("Search path doesn't exist or it is not a folder"));
        // Looked at while still on the main thread. The alert has to run directly within the call:
        // queued for this same thread and then waited for, it could never start.
        shownBeforeReturn = presented().size() == 1;
    });
    EXPECT_TRUE(shownBeforeReturn);
}

TEST_F(MivErrorPresenterTest, AsyncPresentingReturnsBeforeTheAlert)
{
    std::promise<void> returnedPromise;
    std::shared_future<void> returnedFuture = returnedPromise.get_future().share();
    std::atomic<bool> returnedFirst{false};
    MivErrorPresenter::setPresentationHandler([&](const plat::Error&) {
        // If the alert ran inside presentAsyncError(), the promise could not be set before this
        // wait ran out, and the flag would stay false.
        returnedFirst = returnedFuture.wait_for(30s) == std::future_status::ready;
    });

    // From the main thread too, the alert waits for a later turn of the loop.
    MivExec::runOnMainThread([&] {
        MivErrorPresenter::presentAsyncError(plat::Error(kDomain, -300, QStringLiteral("FTP Connection closed")), false);
        returnedPromise.set_value();
    });
    // Also keeps the promise and the flag alive until the alert, which refers to them, is over.
    drainMainThread();
    EXPECT_TRUE(returnedFirst.load());
}

// A gate holds back the errors of its own thread only while its predicate
// says so, the innermost gate deciding; other threads present as before.
TEST_F(MivErrorPresenterTest, AThreadGateHoldsBackItsThreadsErrorsWhileClosed)
{
    const plat::Error error(kDomain, -1, QStringLiteral("late"));
    std::atomic<bool> open{true};
    mivtest::TestThread worker([&] {
        // The gate counts for this thread from here to the end of the scope, and its predicate is
        // asked anew for each error, so changing open takes effect at once.
        const MivErrorPresenter::ThreadGate gate([&open] { return open.load(); });
        MivErrorPresenter::presentError(error);
        open = false;
        MivErrorPresenter::presentError(error);
        MivErrorPresenter::presentAsyncError(error, false);
        // A thread started from the gated one does not inherit the gate. It is joined at once, so
        // the order of the steps stays fixed.
        mivtest::TestThread([&] { MivErrorPresenter::presentError(error); }).join();
        {
            const MivErrorPresenter::ThreadGate inner([] { return true; });
            MivErrorPresenter::presentError(error);
        }
        // The inner gate is gone, so the outer one, still closed, decides again.
        MivErrorPresenter::presentError(error);
    });
    worker.join();
    drainMainThread();
    MivErrorPresenter::presentError(error);
    // Four get through: the one before closing, the one from the other thread, the one under the
    // inner open gate, and the one presented here without a gate. The two right after closing and
    // the worker's last are held back.
    EXPECT_EQ(presented().size(), 4u);
}

// A gate that is handed the error keeps the ones its caller tells itself
// and lets the others through.
TEST_F(MivErrorPresenterTest, AnErrorTakingGateKeepsWhatItsCallerTells)
{
    const plat::Error kept(kDomain, 9, QStringLiteral("no such folder"));
    const plat::Error shown(kDomain, 7, QStringLiteral("no server"));
    plat::Error taken;
    mivtest::TestThread worker([&] {
        const MivErrorPresenter::ThreadGate gate([&taken](const plat::Error& error) {
            // True lets the error through to the alert; false keeps it, and then the caller has to
            // tell the user by its own means.
            if (error.code() != 9)
                return true;
            taken = error;
            return false;
        });
        MivErrorPresenter::presentError(kept);
        MivErrorPresenter::presentError(shown);
    });
    worker.join();
    drainMainThread();
    // Read only after the worker was joined and the main thread drained, so nothing can still be
    // writing to taken.
    EXPECT_EQ(taken.description(), kept.description());
    ASSERT_EQ(presented().size(), 1u);
    EXPECT_EQ(presented().front().code(), 7);
}

// Abandoned work asks nothing: on its thread the prompt handler is none, as
// if none were registered, whatever gate is innermost; a gate that only
// takes errors says nothing about asking, and other threads still ask.
TEST_F(MivErrorPresenterTest, AbandonedWorkAsksTheUserNothing)
{
    const auto handler = std::make_shared<factorytest::FakeGuiHandler>();
    MivFileDataHelpers::registerFileDataGuiHandler(handler);
    // Runs even when an ASSERT leaves the test early, so the fake handler is not left registered
    // for later tests.
    const auto unregister = qScopeGuard([] { MivFileDataHelpers::registerFileDataGuiHandler(nullptr); });
    std::atomic<bool> wanted{true};
    std::vector<std::pair<const char*, bool>> asked;
    mivtest::TestThread worker([&] {
        const MivErrorPresenter::ThreadGate gate([&wanted] { return wanted.load(); });
        // The innermost gate for the first two questions. It refuses every error, yet "wanted"
        // still finds the handler, because a gate that takes errors has no say about asking.
        const MivErrorPresenter::ThreadGate errorsOnly([](const plat::Error&) { return false; });
        asked.emplace_back("wanted", MivFileDataHelpers::fileDataGuiHandler() != nullptr);
        wanted = false;
        asked.emplace_back("abandoned", MivFileDataHelpers::fileDataGuiHandler() != nullptr);
        {
            // Here the rule differs from that for errors: an open inner gate lets errors through
            // again, but it does not bring back the right to ask while an outer one is closed.
            const MivErrorPresenter::ThreadGate inner([] { return true; });
            asked.emplace_back("abandoned, inner gate open", MivFileDataHelpers::fileDataGuiHandler() != nullptr);
        }
        // Joined before the worker goes on, so the two threads never touch the list at the same
        // time and it needs no lock.
        mivtest::TestThread([&] {
            asked.emplace_back("another thread", MivFileDataHelpers::fileDataGuiHandler() != nullptr);
        }).join();
    });
    worker.join();
    const std::vector<std::pair<const char*, bool>> expected = {
        {"wanted", true}, {"abandoned", false}, {"abandoned, inner gate open", false}, {"another thread", true}};
    ASSERT_EQ(asked.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_STREQ(asked[i].first, expected[i].first);
        EXPECT_EQ(asked[i].second, expected[i].second) << asked[i].first;
    }
    // Asked on the test's own thread, which never had a gate.
    EXPECT_TRUE(MivErrorPresenter::userMayBeAsked());
}

TEST_F(MivErrorPresenterTest, AFailingAlertIsLoggedAndTheCallerGoesOn)
{
    mivtest::CapturedLog log;
    // The exception must not reach the code that reported the error: the presenter catches it and
    // logs the original error's description, so the message is not lost with the alert.
    MivErrorPresenter::setPresentationHandler([](const plat::Error&) { throw std::runtime_error("no display"); });
    const plat::Error error(kDomain, -100, QStringLiteral("Failed to unmount /media/x."));
    MivErrorPresenter::presentError(error);
    EXPECT_TRUE(log.textsWithLevel().contains(QStringLiteral("1 Error while presenting error message: ") + error.description()));
}

TEST_F(MivErrorPresenterTest, WithoutAnAlertTheErrorIsLogged)
{
    mivtest::CapturedLog log;
    // An empty function means that no handler is set, the same state TearDown() leaves behind. The
    // error then goes to the log at level 1, the number that begins the expected text.
    MivErrorPresenter::setPresentationHandler({});
    const plat::Error error(kDomain, -200, QStringLiteral("Entered file name ('a/b') is invalid."));
    MivErrorPresenter::presentError(error);
    EXPECT_TRUE(log.textsWithLevel().contains(QStringLiteral("1 ") + error.description()));
}

} // namespace
