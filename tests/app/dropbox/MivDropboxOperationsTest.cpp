/*
 * Runs single Dropbox requests, such as listing, moving, restoring or deleting, against a fake
 * service and checks what they leave behind. A test fills the fake, builds operations bound to a
 * client and a path, adds settings such as a destination, and then runs them on a queue. Results
 * are read only after the operation has finished, since a worker produces them. An operation ends
 * with an answer, with an error carrying domain and code, or with neither when it was not sent or
 * was cancelled. The fake's request counts and last arguments show what really went out.
 */
#include "DropboxTestSupport.h"

#include "app/dropbox/MivDropboxCreateFolderOperation.h"
#include "app/dropbox/MivDropboxDeleteOperation.h"
#include "app/dropbox/MivDropboxListFolderContentOperation.h"
#include "app/dropbox/MivDropboxMetadataOperation.h"
#include "app/dropbox/MivDropboxMoveOperation.h"
#include "app/dropbox/MivDropboxRevListOperation.h"
#include "app/dropbox/MivDropboxV2CopyOperation.h"
#include "app/dropbox/MivDropboxV2RestoreOperation.h"
#include "platform/OperationQueue.h"
#include "support/ScopedTransferClock.h"
#include "support/WaitUntil.h"

#include <QJsonObject>

namespace {

using mivtest::DropboxTest;
using Op = MivDropboxV2Operation;

class MivDropboxOperationsTest : public DropboxTest
{
protected:
    // Runs the operation on a worker as an item does and waits for it.
    static void run(const std::shared_ptr<Op>& operation)
    {
        // The queue is created on the first call and reused by later tests. Because run() blocks
        // until its operation is done, operations sent through here follow one another and a later
        // one can rely on the earlier one's effect.
        static const auto queue = plat::OperationQueue::create(QStringLiteral("dropbox-test"));
        queue->addOperation(operation);
        operation->waitUntilFinished();
    }

    template <typename T>
    static std::shared_ptr<T> make(const std::shared_ptr<MivDropboxClient>& client, const QString& path)
    {
        // The result keeps its own type T, so a test can still reach getters such as entries() or
        // revisions(). Tables of mixed operations convert it to the shared Op base, where only
        // error() and metadata() are needed.
        auto operation = std::make_shared<T>(client);
        operation->setPath(path);
        return operation;
    }
};

// An unlinked client is a quiet case, not a failure: the operation finishes with a null error and
// no metadata, so callers cannot take a null error alone as proof of success.
TEST_F(MivDropboxOperationsTest, WithoutALinkEveryRequestEndsAtOnceWithoutAnswer)
{
    const auto client = makeClient();
    // Checked first, because with an authorized client the loop below would test something else
    // entirely.
    ASSERT_FALSE(client->isAuthorized());
    const std::shared_ptr<Op> operations[] = {
        make<MivDropboxMetadataOperation>(client, QStringLiteral("/a")),
        make<MivDropboxListFolderContentOperation>(client, QStringLiteral("/")),
        make<MivDropboxCreateFolderOperation>(client, QStringLiteral("/a")),
        make<MivDropboxDeleteOperation>(client, QStringLiteral("/a")),
        make<MivDropboxRevListOperation>(client, QStringLiteral("/a")),
    };
    for (const auto& operation : operations) {
        run(operation);
        EXPECT_TRUE(operation->error().isNull());
        EXPECT_FALSE(operation->metadata());
    }
    EXPECT_EQ(fake()->requestCount(QStringLiteral("/2/files/list_folder")), 0);
}

// The first half compares how the top folder and a normal folder are sent; the second half shows
// that changing requests on the top folder end before reaching the service.
TEST_F(MivDropboxOperationsTest, TheTopFolderIsListedAsEmptyPathAndNeverChanged)
{
    const auto client = linkedClient();
    fake()->putFile(QStringLiteral("/Docs/a.txt"), "abc");
    const auto top = make<MivDropboxListFolderContentOperation>(client, QStringLiteral("/"));
    run(top);
    ASSERT_TRUE(top->error().isNull()) << top->error().description().toStdString();
    // Storing /Docs/a.txt also makes its parent, and the listing shows direct children only: one
    // entry, Docs, without a.txt. The size is asserted before first() is called, as that needs a
    // non-empty list.
    ASSERT_EQ(top->entries().size(), 1);
    EXPECT_EQ(top->entries().first().name, QStringLiteral("Docs"));
    // The arguments belong to the latest request on this route, so they must be read before the
    // second listing replaces them.
    EXPECT_EQ(fake()->lastArguments(QStringLiteral("/2/files/list_folder")).value(QLatin1String("path")).toString(),
              QString(QLatin1String("")));
    const auto docs = make<MivDropboxListFolderContentOperation>(client, QStringLiteral("/Docs"));
    run(docs);
    EXPECT_EQ(fake()->lastArguments(QStringLiteral("/2/files/list_folder")).value(QLatin1String("path")).toString(),
              QStringLiteral("/Docs"));
    ASSERT_EQ(docs->entries().size(), 1);
    // Three is the byte length of "abc", so the entry carries the stored file's size.
    EXPECT_EQ(docs->entries().first().size, 3);

    // "/" is never deleted, moved, copied, restored or made.
    auto move = make<MivDropboxMoveOperation>(client, QStringLiteral("/"));
    // With a destination set, the source "/" is the only reason left for the move to be skipped.
    // The copy below is the reverse: a real source, but no destination.
    move->setDestPath(QStringLiteral("/x"));
    auto copy = make<MivDropboxV2CopyOperation>(client, QStringLiteral("/Docs"));
    const std::shared_ptr<Op> untouched[] = {
        make<MivDropboxDeleteOperation>(client, QStringLiteral("/")),
        make<MivDropboxCreateFolderOperation>(client, QStringLiteral("/")),
        make<MivDropboxRevListOperation>(client, QStringLiteral("/")),
        make<MivDropboxV2RestoreOperation>(client, QStringLiteral("/")),
        move,
        copy, // no destination
    };
    for (const auto& operation : untouched) {
        run(operation);
        EXPECT_TRUE(operation->error().isNull());
    }
    // The client is linked here, so zero requests on these routes come from the paths and the
    // absent destination, not from a missing login.
    for (const char* route : {"/2/files/delete_v2", "/2/files/create_folder_v2", "/2/files/list_revisions",
                              "/2/files/restore", "/2/files/move_v2", "/2/files/copy_v2"})
        EXPECT_EQ(fake()->requestCount(QString::fromLatin1(route)), 0) << route;
}

TEST_F(MivDropboxOperationsTest, ErrorsMapToTheDomainsCodesAndPaths)
{
    const auto client = linkedClient();
    fake()->putFile(QStringLiteral("/f.txt"), "1");
    fake()->putFile(QStringLiteral("/g.txt"), "2");
    // Builds a move with both ends set, so that the table below can hold it as a single
    // expression.
    const auto moved = [&](const char* from, const char* to) {
        auto operation = make<MivDropboxMoveOperation>(client, QString::fromLatin1(from));
        operation->setDestPath(QString::fromLatin1(to));
        return operation;
    };
    // The file itself exists, so the failure expected later comes from the revision and not from
    // the path.
    const auto restored = make<MivDropboxV2RestoreOperation>(client, QStringLiteral("/f.txt"));
    restored->setRevision(QStringLiteral("nope"));
    // One row per failure. A null fault means the fake's own state causes the error, and a null
    // pathInText skips the text check.
    struct Case
    {
        const char* name;
        std::shared_ptr<Op> operation;
        const char* fault; // on the operation's route, before it runs
        const char* route;
        qint64 code;
        const char* pathInText;
    };
    const Case cases[] = {
        {"metadata of a missing file", make<MivDropboxMetadataOperation>(client, QStringLiteral("/gone")), nullptr,
         nullptr, Op::kLookupErrorCode, "/gone"},
        {"listing a missing folder", make<MivDropboxListFolderContentOperation>(client, QStringLiteral("/none")),
         nullptr, nullptr, Op::kLookupErrorCode, "/none"},
        {"folder over a file", make<MivDropboxCreateFolderOperation>(client, QStringLiteral("/f.txt")), nullptr,
         nullptr, Op::kWriteErrorCode, "/f.txt"},
        {"deleting a missing entry", make<MivDropboxDeleteOperation>(client, QStringLiteral("/gone")), nullptr, nullptr,
         Op::kLookupErrorCode, "/gone"},
        {"moving a missing entry", moved("/gone", "/x"), nullptr, nullptr, Op::kLookupErrorCode, "/gone"},
        {"moving onto an entry", moved("/f.txt", "/g.txt"), nullptr, nullptr, Op::kWriteErrorCode, "/g.txt"},
        {"revisions of a missing file", make<MivDropboxRevListOperation>(client, QStringLiteral("/gone")), nullptr,
         nullptr, Op::kLookupErrorCode, "/gone"},
        {"an unknown revision", restored, nullptr, nullptr, Op::kOtherErrorCode, nullptr},
        {"server error", make<MivDropboxMetadataOperation>(client, QStringLiteral("/f.txt")), "500",
         "/2/files/get_metadata", 500, nullptr},
        {"bad input", make<MivDropboxMetadataOperation>(client, QStringLiteral("/f.txt")), "400",
         "/2/files/get_metadata", 400, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault is added just before its own case runs. Several rows use the metadata route,
        // so faults added up front would hit the first of them, the missing file, instead of the
        // row they belong to.
        if (c.fault)
            fake()->addFault(QString::fromLatin1(c.route), QString::fromLatin1(c.fault));
        run(c.operation);
        const plat::Error error = c.operation->error();
        EXPECT_EQ(error.domain(), QString::fromLatin1(ksDropboxErrorDomain));
        EXPECT_EQ(error.code(), c.code);
        // The text names the path at fault, which for a move depends on the error: /gone, the
        // source, when the lookup fails, but /g.txt, the destination, when the write is refused.
        if (c.pathInText) {
            EXPECT_TRUE(error.localizedDescription().contains(QString::fromLatin1(c.pathInText)))
                << error.localizedDescription().toStdString();
        }
        EXPECT_FALSE(c.operation->metadata());
    }
    // An answer that cannot be read fails instead of leaving nothing.
    fake()->addFault(QStringLiteral("/2/files/get_metadata"), QStringLiteral("malformed"));
    // The file exists and the earlier cases left it in place, so the unreadable answer is the only
    // cause of an error here.
    const auto unreadable = make<MivDropboxMetadataOperation>(client, QStringLiteral("/f.txt"));
    run(unreadable);
    EXPECT_FALSE(unreadable->error().isNull());
}

// The steps form one chain, each building on the state left by the one before, so their order
// matters. The sizes tell the two contents apart: "one" has 3 bytes and "three" has 5.
TEST_F(MivDropboxOperationsTest, SuccessfulRequestsLeaveTheirAnswers)
{
    const auto client = linkedClient();
    fake()->putFile(QStringLiteral("/f.txt"), "one");
    fake()->putFile(QStringLiteral("/f.txt"), "three");
    const auto revisions = make<MivDropboxRevListOperation>(client, QStringLiteral("/f.txt"));
    run(revisions);
    ASSERT_EQ(revisions->revisions().size(), 2);
    // Revisions come newest first: index 0 is "three", and index 1 is the older "one" with its 3
    // bytes.
    EXPECT_EQ(revisions->revisions().at(1).size, 3);

    const auto restore = make<MivDropboxV2RestoreOperation>(client, QStringLiteral("/f.txt"));
    restore->setRevision(revisions->revisions().at(1).rev);
    run(restore);
    ASSERT_TRUE(restore->metadata());
    // Size 3 instead of 5 shows that the older content is current again; the copy made below
    // starts from it.
    EXPECT_EQ(restore->metadata()->size, 3);

    const auto folder = make<MivDropboxCreateFolderOperation>(client, QStringLiteral("/New"));
    run(folder);
    ASSERT_TRUE(folder->metadata());
    EXPECT_TRUE(folder->metadata()->isFolder());

    auto copy = make<MivDropboxV2CopyOperation>(client, QStringLiteral("/f.txt"));
    copy->setDestPath(QStringLiteral("/New/c.txt"));
    run(copy);
    ASSERT_TRUE(copy->metadata());
    EXPECT_EQ(copy->metadata()->pathDisplay, QStringLiteral("/New/c.txt"));

    auto move = make<MivDropboxMoveOperation>(client, QStringLiteral("/New"));
    move->setDestPath(QStringLiteral("/Old"));
    run(move);
    // Looking up the child under the new folder name shows that the move took the folder's content
    // along. Its size of 3 also confirms that the restored bytes were the ones copied.
    const auto metadata = make<MivDropboxMetadataOperation>(client, QStringLiteral("/Old/c.txt"));
    run(metadata);
    ASSERT_TRUE(metadata->metadata());
    EXPECT_EQ(metadata->metadata()->size, 3);

    const auto removal = make<MivDropboxDeleteOperation>(client, QStringLiteral("/Old"));
    run(removal);
    EXPECT_TRUE(removal->error().isNull());
    // Only the folder was deleted, so a failed lookup of the file inside it shows that deletion
    // covers the content too.
    const auto gone = make<MivDropboxMetadataOperation>(client, QStringLiteral("/Old/c.txt"));
    run(gone);
    EXPECT_EQ(gone->error().code(), Op::kLookupErrorCode);
}

TEST_F(MivDropboxOperationsTest, ACancelledRequestEndsWithoutError)
{
    const auto client = linkedClient();
    // The request waits out a long rate limit, so it is still running when
    // the cancel comes.
    fake()->addFault(QStringLiteral("/2/files/list_folder"), QStringLiteral("429"), 1, 200);
    const auto listing = make<MivDropboxListFolderContentOperation>(client, QStringLiteral("/"));
    // The operation is queued directly because run() would block until the end and leave no moment
    // to cancel.
    static const auto queue = plat::OperationQueue::create(QStringLiteral("dropbox-cancel-test"));
    queue->addOperation(listing);
    // Cancelling before the request has reached the fake could end the operation unsent, and the
    // test would then say nothing about a running request.
    ASSERT_TRUE(mivtest::waitUntil([&] { return fake()->requestCount(QStringLiteral("/2/files/list_folder")) == 1; }));
    listing->cancel();
    listing->waitUntilFinished();
    EXPECT_TRUE(listing->error().isNull()) << listing->error().description().toStdString();
    EXPECT_TRUE(listing->entries().isEmpty());
}

} // namespace
