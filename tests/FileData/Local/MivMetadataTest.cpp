/*
 * Checks what is told about a file as metadata: its list of attributes, their display names, their
 * values as one-line texts, the user's comment and an image's pixel size. The first group uses
 * real files; an object gathers its data once and answers further questions from it, until a new
 * comment makes the answers change. The second group needs no file and feeds single values and
 * attribute names to the static functions that turn them into text.
 */
#include "LocalTestFolder.h"

#include "FileData/Formatters/MivSizeFormatter.h"
#include "FileData/Local/MivMetadata.h"
#include "support/TestThread.h"

#include <QBuffer>
#include <QImage>

#include <sys/xattr.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

class MivMetadataTest : public localtest::LocalFolderTest
{
};

TEST_F(MivMetadataTest, NoFileNoMetadata)
{
    // A null string, an empty one and a path to nothing must behave alike.
    for (const QString& missing : {QString(), QStringLiteral(""), QStringLiteral("/no/such/file")}) {
        MivMetadata metadata(missing);
        EXPECT_FALSE(metadata.attributes()) << missing.toStdString();
        // The collections are absent, not merely empty, so callers have to test them before use.
        EXPECT_FALSE(metadata.attributeNames());
        EXPECT_FALSE(metadata.valueStrings());
        EXPECT_EQ(metadata.pixelImageSize(), QSizeF(0, 0));
        // Comparing QStrings treats null and empty as equal, so this asks only for an empty text.
        // The comment check below does insist on null.
        EXPECT_EQ(metadata.pixelImageSizeString(), QString(QLatin1String("")));
        EXPECT_TRUE(metadata.finderComment().isNull());
        // With no file to carry the comment, setting it reports failure.
        EXPECT_FALSE(metadata.setComment(QStringLiteral("x")));
    }
}

TEST_F(MivMetadataTest, AFileListsItsAttributesOnceWithConsistentCollections)
{
    const QString file = path(QStringLiteral("notes.txt"));
    write(file, "some text\n");
    const auto metadata = MivMetadata::metadataForPath(file);
    const auto attributes = metadata->attributes();
    ASSERT_TRUE(attributes);
    // Held from before the names and values are asked for, so the comparison below would notice a
    // second reading.
    const MivMetadata::ItemPtr first = metadata->itemRef();
    const auto names = metadata->attributeNames();
    const auto values = metadata->valueStrings();
    EXPECT_EQ(metadata->itemRef(), first) << "the file is read once";
    ASSERT_TRUE(names && values);
    for (const QString& attribute : *attributes) {
        EXPECT_TRUE(names->contains(attribute)) << attribute.toStdString();
        // value() returns an empty text for an unknown key, so this catches a missing entry as
        // well as a blank one.
        EXPECT_FALSE(values->value(attribute).isEmpty()) << attribute.toStdString();
    }
    EXPECT_EQ(values->value(QStringLiteral("kMDItemFSName")), QStringLiteral("notes.txt"));
    EXPECT_EQ(values->value(QStringLiteral("kMDItemContentType")), QStringLiteral("text/plain"));
    // Nine characters and the line break make 10 bytes.
    EXPECT_EQ(values->value(QStringLiteral("kMDItemFSSize")), QStringLiteral("10"));
    EXPECT_EQ(names->value(QStringLiteral("kMDItemContentTypeTree")), QStringLiteral("Content Tree"));
    EXPECT_EQ(names->value(QStringLiteral("kMDItemAttributeChangeDate")), QStringLiteral("Attributes"));
    EXPECT_FALSE(attributes->contains(QStringLiteral("kMDItemFinderComment"))) << "no comment, no attribute";
}

TEST_F(MivMetadataTest, ConcurrentFirstQuestionsBuildOnce)
{
    const QString file = path(QStringLiteral("shared"));
    write(file, "x");
    // The object is fresh, so the threads all compete for the first question, the one that gathers
    // the data.
    MivMetadata metadata(file);
    std::vector<mivtest::TestThread> threads;
    // Sized before the threads start: each thread writes only its own slot, and the vector never
    // moves its elements meanwhile.
    std::vector<std::optional<QStringList>> answers(8);
    for (std::size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&metadata, &answers, i] { answers[i] = metadata.attributes(); });
    // Every thread must be joined before the answers are read, otherwise reading would race with
    // writing.
    for (mivtest::TestThread& thread : threads)
        thread.join();
    for (const auto& answer : answers)
        EXPECT_EQ(answer, answers.front());
}

TEST_F(MivMetadataTest, TheCommentIsAnAttributeOfTheFileNeverAScript)
{
    // A path that would end a script's string and run what follows.
    const QString file = path(QStringLiteral("say \"hi\" & do shell script \"touch pwned\".txt"));
    write(file, "x");
    MivMetadata metadata(file);
    ASSERT_TRUE(metadata.setComment(QStringLiteral("first line\nsecond \"quoted\" line")));
    // getxattr() adds no closing zero, so the zero-filled buffer supplies the one that the string
    // comparison needs.
    char value[128] = {};
    // Read with the system call and not through the class, to prove that the text really sits on
    // the file.
    ASSERT_GT(::getxattr(plat::Path::toNative(file).constData(), "user.xdg.comment", value, sizeof value), 0);
    EXPECT_STREQ(value, "first line\nsecond \"quoted\" line");
    EXPECT_EQ(metadata.finderComment(), QStringLiteral("first line\nsecond \"quoted\" line"));
    // The line break is dropped without a blank in its place, so "line" and "second" run together.
    // finderComment() above keeps the text as written.
    EXPECT_EQ(metadata.valueStrings()->value(QStringLiteral("kMDItemFinderComment")),
              QStringLiteral("first linesecond \"quoted\" line")) << "shown on one line";
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("pwned"))));

    // A null text removes the comment. The attribute list of this same object has to follow, so it
    // must not answer from the list gathered earlier.
    ASSERT_TRUE(metadata.setComment(QString()));
    EXPECT_TRUE(metadata.finderComment().isNull());
    EXPECT_FALSE(metadata.attributes()->contains(QStringLiteral("kMDItemFinderComment")));

    // A byte name keeps its comment too.
    const QString latin = path(QByteArray("caf\xE9"));
    write(latin, "x");
    MivMetadata bytes(latin);
    EXPECT_TRUE(bytes.setComment(QStringLiteral("ok")));
    // A new object is asked, so the comment must come from the disk and not from the memory of the
    // one that set it.
    EXPECT_EQ(MivMetadata(latin).finderComment(), QStringLiteral("ok"));
    ::unlink(plat::Path::toNative(latin).constData());
}

TEST_F(MivMetadataTest, ImagesTellTheirPixelSizeFromTheHeader)
{
    // Width and height differ so that swapping them would be noticed.
    QImage image(7, 3, QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    image.fill(Qt::red);
    QByteArray png;
    // The buffer writes straight into png, so the byte array holds the finished picture once
    // save() has succeeded.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    const QString file = path(QStringLiteral("picture.png"));
    write(file, png);

    MivMetadata metadata(file);
    EXPECT_EQ(metadata.pixelImageSize(), QSizeF(7, 3));
    EXPECT_EQ(metadata.pixelImageSizeString(), MivSizeFormatter::sharedInstance().sizeString(7, 3));
    EXPECT_EQ(metadata.valueStrings()->value(QStringLiteral("kMDItemPixelWidth")), QStringLiteral("7"));
    // Pixel size and resolution are separate answers: knowing the first does not fill in the
    // second, which stays at zero here.
    EXPECT_EQ(metadata.resolutionImageDPI(), QSizeF(0, 0));

    // A text file has no pixels.
    write(path(QStringLiteral("t.txt")), "x");
    EXPECT_EQ(MivMetadata(path(QStringLiteral("t.txt"))).pixelImageSize(), QSizeF(0, 0));
}

TEST(MivMetadataValuesTest, ValuesBecomeOneLineTexts)
{
    // The attribute matters as well as the value, since it decides that a number is shown as a
    // duration.
    struct Case
    {
        QVariant value;
        QString attribute;
        QString text;
    };
    const QString duration = QStringLiteral("kMDItemDurationSeconds");
    // Durations drop the fraction and never turn minutes into hours: 125.7 gives 02'05, and 3725
    // is 62 times 60 plus 5, so 62'05. Lists of texts are joined with a comma, while a list of
    // numbers is bracketed and padded. Tabs and line ends are removed, and a text with nothing
    // left becomes null.
    const Case cases[] = {
        {59.9, duration, QStringLiteral("00'59")},
        {600.0, duration, QStringLiteral("10'00")},
        {125.7, duration, QStringLiteral("02'05")},
        {3725.0, duration, QStringLiteral("62'05")},
        {QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}, QStringLiteral("kMDItemKeywords"), QStringLiteral("alpha, beta")},
        {QVariantList{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("kMDItemKeywords"), QStringLiteral("a, b")},
        {QVariantList{1, 2}, QStringLiteral("kMDItemNumbers"), QStringLiteral("(    1,    2)")},
        {QStringLiteral("tab\there\r\n"), QStringLiteral("kMDItemTitle"), QStringLiteral("tabhere")},
        {QStringLiteral(""), QStringLiteral("kMDItemTitle"), QString()},
        {QStringLiteral("\n"), QStringLiteral("kMDItemTitle"), QString()},
        {QVariant(), QStringLiteral("kMDItemTitle"), QString()},
        {qint64(42), QStringLiteral("kMDItemFSSize"), QStringLiteral("42")},
        {true, QStringLiteral("kMDItemFSInvisible"), QStringLiteral("1")},
        {QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}}, QStringLiteral("kMDItemDict"), QStringLiteral("\"k\" = \"v\";")},
    };
    for (const Case& c : cases) {
        const QString text = MivMetadata::displayValue(c.value, c.attribute);
        EXPECT_EQ(text, c.text) << c.attribute.toStdString() << " " << c.value.toString().toStdString();
        // Needed beside the comparison above, which would accept an empty text where null is
        // expected, as for a value of just a line break.
        EXPECT_EQ(text.isNull(), c.text.isNull());
    }
}

TEST(MivMetadataValuesTest, AttributeNamesComeFromTheSchemaTheTableOrTheName)
{
    EXPECT_EQ(MivMetadata::localizedAttributeName(QStringLiteral("kMDItemFSSize")), QStringLiteral("Size"));
    EXPECT_EQ(MivMetadata::localizedAttributeName(QStringLiteral("kMDItemFSTypeCode")), QStringLiteral("Type"));
    // Splitting this name at its capitals would give "I D", so the label has to come from
    // somewhere other than the name.
    EXPECT_EQ(MivMetadata::localizedAttributeName(QStringLiteral("kMDItemID")), QStringLiteral("Item ID"));
    // With no label to be found, the leading kMDItem is cut off and a blank is put between the
    // capitals, which also separates F and S. The same question follows again because a repeated
    // call must not change the answer.
    EXPECT_EQ(MivMetadata::localizedAttributeName(QStringLiteral("kMDItemFSNodeCount")), QStringLiteral("F S Node Count"));
    EXPECT_EQ(MivMetadata::localizedAttributeName(QStringLiteral("kMDItemFSNodeCount")), QStringLiteral("F S Node Count"));
}

} // namespace
