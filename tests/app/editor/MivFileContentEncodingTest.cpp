#include "FileData/Local/LocalTestFolder.h"
#include "FileData/MivUtils.h"
#include "app/connection/MivFtpViewController.h"
#include "app/editor/MivDocumentController.h"
#include "app/editor/MivEncodingComboCell.h"
#include "app/editor/MivEncodingWindowController.h"
#include "app/editor/MivFileContentController.h"
#include "app/editor/OpenedTextDocument.h"
#include "app/settings/MivContext.h"
#include "app/settings/MivPreferences.h"
#include "platform/ExtendedAttributes.h"
#include "platform/NotificationBus.h"
#include "platform/Path.h"
#include "platform/TextEncoding.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTableView>
#include <QWindow>

#include <gtest/gtest.h>

using plat::TextEncoding;

namespace {

const QString kPolish = QStringLiteral(
    "Zażółć gęślą jaźń. Pchnąć w tę łódź jeża lub ośm skrzyń fig. Wszystkie dzieci chodziły do szkoły, gdzie "
    "uczyły się czytać i pisać. Każdy człowiek ma prawo do wolności myśli, sumienia i wyznania.\n");
const QString kRussian = QStringLiteral(
    "Съешь же ещё этих мягких французских булок, да выпей чаю. Все люди рождаются свободными и равными в своём "
    "достоинстве и правах. Они наделены разумом и совестью.\n");

// Bytes that no encoding of the chain reads, and the detector names none.
const QByteArray kUndecodable("\x81\x8D\x8F\x90\x9D\xFF\xFE\x00\xC0", 9);

class FileContentEncodingTest : public localtest::LocalFolderTest
{
protected:
    void TearDown() override
    {
        MivDocumentController::sharedDocumentController().closeAllDocuments();
        LocalFolderTest::TearDown();
    }

    static QByteArray read(const QString& at)
    {
        QFile f(at);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Whether the test folder's file system keeps user attributes (tmpfs
    // and overlay do; some container mounts do not).
    bool takesUserAttributes()
    {
        const QString probe = path(QStringLiteral("xattr-probe"));
        write(probe, "x");
        return plat::ExtendedAttributes::set(probe, "user.mivo-probe", QByteArray("1"),
                                             plat::ExtendedAttributes::Links::Follow)
               == 0;
    }
    void setCharset(const QString& at, const QByteArray& value)
    {
        ASSERT_EQ(plat::ExtendedAttributes::set(at, MivUtils::kTextEncodingAttributeName, value,
                                                plat::ExtendedAttributes::Links::Follow),
                  0);
    }
    MivFileContentController* opened(const QString& at, bool editable = true, bool window = true)
    {
        return mivtest::openTextDocument(url(at), {.editable = editable, .saveAs = true, .window = window});
    }

    mivtest::PresetAlertResponder alerts;
};

// The chain over the file's bytes: its attribute first, else what the bytes
// announce, else the detector; bytes that no encoding reads open as ISO
// Latin 1. Every case opens with all of its text and, saved unchanged,
// writes back the bytes it was read from.
TEST_F(FileContentEncodingTest, TheChainPicksTheEncodingAndSavingKeepsTheBytes)
{
    const bool attributes = takesUserAttributes();
    const quint64 koi8 = TextEncoding::encodingFromIanaName(QStringLiteral("KOI8-R"));
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QByteArray attribute;
        quint64 encoding;
        QString text;
    };
    const Case cases[] = {
        {"the attribute decides", TextEncoding::encode(kPolish, TextEncoding::WindowsCP1250), "windows-1250",
         TextEncoding::WindowsCP1250, kPolish},
        {"the attribute's number decides", TextEncoding::encode(kRussian, koi8), "bogus;2562", koi8, kRussian},
        {"UTF-8 mark", "\xEF\xBB\xBF" + kPolish.toUtf8(), {}, TextEncoding::UTF8, u'\uFEFF' + kPolish},
        {"UTF-16LE mark",
         "\xFF\xFE" + TextEncoding::encode(kRussian, TextEncoding::UTF16LittleEndian),
         {},
         TextEncoding::UTF16LittleEndian,
         u'\uFEFF' + kRussian},
        {"UTF-16BE mark",
         "\xFE\xFF" + TextEncoding::encode(kRussian, TextEncoding::UTF16BigEndian),
         {},
         TextEncoding::UTF16BigEndian,
         u'\uFEFF' + kRussian},
        {"UTF-32LE mark",
         QByteArray("\xFF\xFE\0\0", 4) + TextEncoding::encode(kPolish, TextEncoding::UTF32LittleEndian),
         {},
         TextEncoding::UTF32LittleEndian,
         u'\uFEFF' + kPolish},
        {"UTF-8", kRussian.toUtf8(), {}, TextEncoding::UTF8, kRussian},
        {"ISO Latin 2", TextEncoding::encode(kPolish, TextEncoding::ISOLatin2), {}, TextEncoding::ISOLatin2, kPolish},
        {"Windows Cyrillic",
         TextEncoding::encode(kRussian, TextEncoding::WindowsCP1251),
         {},
         TextEncoding::WindowsCP1251,
         kRussian},
        {"undecodable", kUndecodable, {}, TextEncoding::ISOLatin1, QString::fromLatin1(kUndecodable)},
        {"undecodable in its attribute's encoding", kUndecodable, "UTF-8", TextEncoding::ISOLatin1,
         QString::fromLatin1(kUndecodable)},
        {"an unknown attribute counts as none", kRussian.toUtf8(), "x-no-such-charset", TextEncoding::UTF8, kRussian},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.attribute.isEmpty() && !attributes) {
            std::cout << "[  SKIPPED ] " << c.what << ": this file system keeps no user attributes\n";
            continue;
        }
        const QString at = path(QStringLiteral("case-%1.txt").arg(++n));
        write(at, c.bytes);
        if (!c.attribute.isEmpty())
            setCharset(at, c.attribute);
        MivFileContentController* document = opened(at);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->textEncoding(), c.encoding);
        EXPECT_EQ(document->savedEncoding(), c.encoding);
        EXPECT_EQ(document->text(), c.text);
        EXPECT_EQ(document->encodingsPopup()->selectedEncoding(), c.encoding);
        EXPECT_TRUE(document->viewEditable());
        EXPECT_FALSE(document->isDocumentEdited());

        plat::Error error;
        ASSERT_TRUE(document->save(&error)) << error.localizedDescription().toStdString();
        EXPECT_EQ(read(at), c.bytes);
        if (attributes) {
            EXPECT_EQ(MivUtils::textEncodingAttributeOfURL(url(at)), c.encoding);
        }
    }
}

// A revert reads the file again; without an attribute the encoding the
// user chose stays, with one the attribute wins.
TEST_F(FileContentEncodingTest, ARevertKeepsTheChosenEncodingUnlessTheFileNamesOne)
{
    const QString at = path(QStringLiteral("revert.txt"));
    const QByteArray bytes = TextEncoding::encode(kPolish, TextEncoding::ISOLatin2);
    write(at, bytes);
    MivFileContentController* document = opened(at, true, false);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->textEncoding(), TextEncoding::ISOLatin2);
    document->setTextEncoding(TextEncoding::WindowsCP1250);
    EXPECT_EQ(document->textEncoding(), TextEncoding::WindowsCP1250);

    plat::Error error;
    ASSERT_TRUE(document->readFromURL(&error));
    EXPECT_EQ(document->textEncoding(), TextEncoding::WindowsCP1250);
    EXPECT_EQ(document->text(), TextEncoding::decode(bytes, TextEncoding::WindowsCP1250));

    if (!takesUserAttributes()) {
        std::cout << "[  SKIPPED ] the attribute half: this file system keeps no user attributes\n";
        return;
    }
    setCharset(at, "ISO-8859-2");
    ASSERT_TRUE(document->readFromURL(&error));
    EXPECT_EQ(document->textEncoding(), TextEncoding::ISOLatin2);
    EXPECT_EQ(document->text(), kPolish);
}

// An empty file has nothing to detect: it opens in the encoding for new
// files, and saving writes no bytes and that encoding's attribute.
TEST_F(FileContentEncodingTest, AnEmptyFileTakesTheEncodingForNewFiles)
{
    const QString at = path(QStringLiteral("empty.txt"));
    write(at, QByteArray());
    MivFileContentController* document = opened(at, true, false);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->textEncoding(), MivFileContentController::kUndeterminedEncoding);
    EXPECT_TRUE(document->text().isEmpty());
    document->makeWindowControllers();
    const quint64 forNewFiles = MivContext::context()->newFileEncoding();
    EXPECT_EQ(document->textEncoding(), forNewFiles);
    EXPECT_EQ(document->encodingsPopup()->selectedEncoding(), forNewFiles);
    plat::Error error;
    ASSERT_TRUE(document->save(&error));
    EXPECT_EQ(read(at), QByteArray());
    if (takesUserAttributes()) {
        EXPECT_EQ(MivUtils::textEncodingAttributeOfURL(url(at)), forNewFiles);
    }
}

// Hostile attribute values read as no attribute or as what they name, and
// the text opens whole in each case.
TEST_F(FileContentEncodingTest, HostileAttributesNeverLoseTheText)
{
    if (!takesUserAttributes()) {
        GTEST_SKIP() << "this file system keeps no user attributes";
    }
    const QByteArray bytes = kRussian.toUtf8();
    const QByteArray values[] = {
        "UTF-8;12345678901234567890", // a number too large: the name decides
        "x;99999999999999999999",     // neither
        QByteArray(3000, 'a'),        // a long name (file systems keep a few KiB)
        "windows-1252;" + QByteArray(3000, '7'),
        QByteArray("UTF-16;256"), // an encoding that cannot read these bytes
    };
    int n = 0;
    for (const QByteArray& value : values) {
        SCOPED_TRACE(value.left(40).toStdString());
        const QString at = path(QStringLiteral("hostile-%1.txt").arg(++n));
        write(at, bytes);
        setCharset(at, value);
        MivFileContentController* document = opened(at, true, false);
        ASSERT_NE(document, nullptr);
        EXPECT_FALSE(document->text().isEmpty());
        // What may be saved writes the same bytes back.
        if (document->viewEditable()) {
            EXPECT_EQ(TextEncoding::encode(document->text(), document->stringEncoding()), bytes);
        }
    }
}

// Changing the encoding: a lossless change asks nothing, a lossy one asks
// and No keeps the encoding, Yes reads the bytes in the new one;
// "(Undefined)" reads them in the encoding used when none can be guessed.
TEST_F(FileContentEncodingTest, ChangingTheEncodingAsksOnlyWhenTextWouldBeLost)
{
    const QString at = path(QStringLiteral("change.txt"));
    write(at, kPolish.toUtf8());
    MivFileContentController* document = opened(at);
    ASSERT_NE(document, nullptr);

    // Lossless: ISO Latin 2 holds every Polish letter. No dialog comes up
    // (the responder has no answer to give).
    document->setTextEncoding(TextEncoding::ISOLatin2);
    EXPECT_TRUE(alerts.seen().empty());
    EXPECT_EQ(document->textEncoding(), TextEncoding::ISOLatin2);
    EXPECT_EQ(document->data(), kPolish.toUtf8());
    EXPECT_EQ(document->text(), TextEncoding::decode(kPolish.toUtf8(), TextEncoding::ISOLatin2));
    EXPECT_TRUE(document->isDocumentEdited());
    document->setTextEncoding(TextEncoding::UTF8);
    EXPECT_EQ(document->text(), kPolish);
    EXPECT_FALSE(document->isDocumentEdited());

    // Mac OS Roman lacks them: No keeps UTF-8, and the pop-up shows it.
    alerts.pressButton(1);
    document->encodingsPopup()->setCurrentIndex(
        document->encodingsPopup()->findData(QVariant::fromValue(quint64(TextEncoding::MacOSRoman))));
    document->encodingSelected();
    ASSERT_TRUE(mivtest::waitUntil([&] { return alerts.seen().size() == 1 && alerts.unused() == 0; }));
    ASSERT_TRUE(
        mivtest::waitUntil([&] { return document->encodingsPopup()->selectedEncoding() == TextEncoding::UTF8; }));
    EXPECT_TRUE(alerts.seen().front().texts.contains(QStringLiteral("Do you really want to change file encoding ?")));
    EXPECT_TRUE(alerts.seen().front().windowModal);
    EXPECT_EQ(document->textEncoding(), TextEncoding::UTF8);
    EXPECT_EQ(document->text(), kPolish);

    // Yes: the same bytes read as Mac OS Roman.
    alerts.pressButton(0);
    document->setTextEncoding(TextEncoding::MacOSRoman);
    ASSERT_TRUE(mivtest::waitUntil([&] { return document->textEncoding() == TextEncoding::MacOSRoman; }));
    EXPECT_EQ(document->text(), TextEncoding::decode(kPolish.toUtf8(), TextEncoding::MacOSRoman));
    EXPECT_EQ(document->encodingsPopup()->selectedEncoding(), TextEncoding::MacOSRoman);
    plat::Error error;
    ASSERT_TRUE(document->save(&error));
    EXPECT_EQ(read(at), kPolish.toUtf8()) << "the bytes read as Mac OS Roman write back as they were";
    EXPECT_FALSE(document->isDocumentEdited());

    // "(Undefined)": the encoding for files that cannot be guessed reads them.
    document->setTextEncoding(MivEncodingComboCell::kUndefinedEncoding);
    EXPECT_EQ(document->textEncoding(), MivFileContentController::kUndeterminedEncoding);
    EXPECT_EQ(document->stringEncoding(), MivContext::context()->cannotGuessEncoding());
    EXPECT_EQ(document->encodingsPopup()->selectedEncoding(), document->stringEncoding());
    EXPECT_EQ(alerts.unused(), 0);
}

// Binary files open with every byte, NUL included, and save back unchanged.
TEST_F(FileContentEncodingTest, BinaryBytesSurviveTheView)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"NUL-filled", QByteArray(4096, '\0')},
        {"NUL among text", QByteArray("ab\0cd\0\0ef", 9)},
        {"NUL among bytes of no encoding", QByteArray("\x81\0\xFF\0\x8D", 5)},
        {"a UTF-16 mark before an odd length", QByteArray("\xFF\xFEh\0i", 5)},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString at = path(QStringLiteral("binary-%1.bin").arg(++n));
        write(at, c.bytes);
        MivFileContentController* document = opened(at);
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(TextEncoding::encode(document->text(), document->stringEncoding()), c.bytes);
        plat::Error error;
        if (document->viewEditable()) {
            ASSERT_TRUE(document->save(&error)) << error.localizedDescription().toStdString();
        }
        EXPECT_EQ(read(at), c.bytes);
    }
}

// Saving keeps characters the plain-text form would change.
TEST_F(FileContentEncodingTest, SavingWritesTheTextAsTyped)
{
    const QString at = path(QStringLiteral("spaces.txt"));
    const QByteArray bytes = QStringLiteral("no\u00A0break\u2028line\nend").toUtf8();
    write(at, bytes);
    MivFileContentController* document = opened(at);
    ASSERT_NE(document, nullptr);
    document->textView()->moveCursor(QTextCursor::End);
    document->textView()->insertPlainText(QStringLiteral("!"));
    plat::Error error;
    ASSERT_TRUE(document->save(&error));
    EXPECT_EQ(read(at), bytes + "!");
}

// Characters typed that the document's encoding cannot hold are never
// written as "?": the save asks first, and nothing is written until the
// user chose: Cancel keeps the file, Save in UTF-8 writes the text as typed
// in UTF-8, Choose Encoding… saves once an encoding that holds the text is
// picked (one that does not asks again).
TEST_F(FileContentEncodingTest, TextTheEncodingCannotHoldIsSavedOnlyAsTheUserChooses)
{
    const QByteArray latin("caf\xe9\n");
    const QString typed = QStringLiteral("\u20ac \u4e2d\u6587");
    const auto openTyped = [&](const QString& at) {
        write(at, latin);
        MivFileContentController* document = opened(at);
        EXPECT_NE(document, nullptr);
        if (!document)
            return document;
        if (document->textEncoding() != TextEncoding::kISOLatin1) {
            // Whatever the detector took it for, the text is Latin-1 now.
            document->setTextEncoding(TextEncoding::kISOLatin1);
            plat::Error error;
            EXPECT_TRUE(document->save(&error)) << error.localizedDescription().toStdString();
        }
        EXPECT_EQ(document->textEncoding(), TextEncoding::kISOLatin1);
        EXPECT_EQ(read(at), latin);
        document->textView()->moveCursor(QTextCursor::End);
        document->textView()->insertPlainText(typed);
        return document;
    };
    const QString text = QStringLiteral("caf\u00e9\n") + typed;

    // The programmatic save refuses with its reason.
    const QString at = path(QStringLiteral("latin.txt"));
    MivFileContentController* document = openTyped(at);
    ASSERT_NE(document, nullptr);
    plat::Error error;
    EXPECT_FALSE(document->save(&error));
    EXPECT_EQ(error.code(), MivFileContentController::kLossyEncodingError);
    EXPECT_EQ(read(at), latin);

    alerts.pressButtonTitled(QStringLiteral("Cancel"));
    document->saveAction()->trigger();
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_EQ(alerts.seen().back().buttons, (QStringList{QStringLiteral("Save in UTF-8"), QStringLiteral("Cancel"),
                                                         QStringLiteral("Choose Encoding…")}));
    EXPECT_TRUE(alerts.seen().back().texts.contains(
        QStringLiteral("The document cannot be saved in Western (ISO Latin 1) without losing characters.")))
        << alerts.seen().back().texts.join(u'|').toStdString();
    EXPECT_EQ(read(at), latin);
    EXPECT_EQ(document->text(), text);
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(document->textEncoding(), TextEncoding::kISOLatin1);

    alerts.pressButtonTitled(QStringLiteral("Save in UTF-8"));
    document->saveAction()->trigger();
    EXPECT_EQ(read(at), text.toUtf8());
    EXPECT_EQ(document->text(), text);
    EXPECT_EQ(document->textEncoding(), TextEncoding::kUTF8);
    EXPECT_EQ(document->encodingsPopup()->selectedEncoding(), TextEncoding::kUTF8);
    EXPECT_FALSE(document->isDocumentEdited());
    if (takesUserAttributes()) {
        EXPECT_EQ(MivUtils::textEncodingAttributeOfURL(url(at)), TextEncoding::kUTF8);
    }

    // Choose Encoding…: the chooser (cancelled here, its pick made below as
    // it makes it); Windows Latin 1 lacks the Chinese letters and asks
    // again, UTF-16 holds them all.
    const QString other = path(QStringLiteral("other.txt"));
    MivFileContentController* choosing = openTyped(other);
    ASSERT_NE(choosing, nullptr);
    alerts.pressButtonTitled(QStringLiteral("Choose Encoding…")).reject();
    choosing->saveAction()->trigger();
    ASSERT_TRUE(mivtest::waitUntil([&] { return alerts.unused() == 0; }));
    ASSERT_TRUE(choosing->encodingChooser()->isWindowLoaded());
    ASSERT_TRUE(mivtest::waitUntil([&] { return !choosing->encodingChooser()->window()->isVisible(); }));
    EXPECT_EQ(read(other), latin);

    const auto pick = [&](quint64 encoding) {
        choosing->didEncodingSelected({{QStringLiteral("Value"), QVariant::fromValue(encoding)}},
                                      choosing->saveAction());
    };
    alerts.pressButtonTitled(QStringLiteral("Cancel"));
    pick(TextEncoding::WindowsCP1252);
    EXPECT_EQ(alerts.unused(), 0);
    EXPECT_EQ(read(other), latin);
    EXPECT_EQ(choosing->textEncoding(), TextEncoding::kISOLatin1);

    alerts.pressButtonTitled(QStringLiteral("Choose Encoding…")).reject();
    choosing->saveAction()->trigger();
    ASSERT_TRUE(mivtest::waitUntil([&] { return alerts.unused() == 0; }));
    ASSERT_TRUE(mivtest::waitUntil([&] { return !choosing->encodingChooser()->window()->isVisible(); }));
    pick(TextEncoding::kUTF16);
    EXPECT_EQ(read(other), TextEncoding::encode(text, TextEncoding::kUTF16));
    EXPECT_EQ(choosing->textEncoding(), TextEncoding::kUTF16);
    EXPECT_EQ(choosing->text(), text);
    EXPECT_FALSE(choosing->isDocumentEdited());
    EXPECT_EQ(alerts.unused(), 0);
}

// --- The pop-up and the chooser ---------------------------------------------------------

class EncodingPopUpTest : public FileContentEncodingTest
{
protected:
    void TearDown() override
    {
        MivPreferences::sharedInstance().removeObjectForKey(QString::fromLatin1(ksEncodingsUserDefault));
        plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksEncodingListChangedNotification), nullptr);
        FileContentEncodingTest::TearDown();
    }
    static QList<quint64> itemsOf(const MivEncodingComboCell& cell)
    {
        QList<quint64> items;
        for (int i = 0; i < cell.count(); ++i)
            items << (cell.itemData(i).isValid() ? cell.itemData(i).value<quint64>() : 0);
        return items;
    }
};

TEST_F(EncodingPopUpTest, ListsTheUserDefaultOrTheDefaultsAndAnEncodingOutsideThem)
{
    constexpr quint64 kNone = 0; // the separator and "Other ..."
    MivEncodingComboCell cell(nullptr, true);
    cell.setupEncoding(TextEncoding::UTF8, true);
    const QList<quint64> defaults = {
        TextEncoding::Unicode,       TextEncoding::UTF8,
        TextEncoding::MacOSRoman,    TextEncoding::WindowsCP1252,
        TextEncoding::WindowsCP1250, TextEncoding::encodingFromIanaName(QStringLiteral("IBM852")),
        TextEncoding::ISOLatin2,     TextEncoding::ISOLatin1};
    const QList<quint64> expected =
        QList<quint64>{MivEncodingComboCell::kUndefinedEncoding} + defaults + QList<quint64>{kNone, kNone};
    EXPECT_EQ(itemsOf(cell), expected);
    EXPECT_EQ(cell.itemText(0), QStringLiteral("(Undefined)"));
    EXPECT_EQ(cell.itemText(cell.count() - 1), QStringLiteral("Other ..."));
    EXPECT_EQ(cell.selectedEncoding(), TextEncoding::UTF8);
    EXPECT_TRUE(cell.checkDefault());

    // The user default, entries that name nothing left out; the pop-up
    // rebuilds when told, keeping its encoding and "(Undefined)".
    MivPreferences::sharedInstance().setObject(QVariantList{quint64(TextEncoding::ISOLatin2), QStringLiteral("junk"),
                                                            quint64(123456789), quint64(TextEncoding::UTF8)},
                                               QString::fromLatin1(ksEncodingsUserDefault));
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksEncodingListChangedNotification), nullptr);
    EXPECT_EQ(itemsOf(cell), (QList<quint64>{MivEncodingComboCell::kUndefinedEncoding, TextEncoding::ISOLatin2,
                                             TextEncoding::UTF8, kNone, kNone}));
    EXPECT_EQ(cell.selectedEncoding(), TextEncoding::UTF8);

    // An encoding outside the list: an item of its own after them, selected.
    cell.setupEncoding(TextEncoding::ShiftJIS, false);
    EXPECT_EQ(itemsOf(cell),
              (QList<quint64>{TextEncoding::ISOLatin2, TextEncoding::UTF8, TextEncoding::ShiftJIS, kNone, kNone}));
    EXPECT_EQ(cell.selectedEncoding(), TextEncoding::ShiftJIS);
    EXPECT_FALSE(cell.checkDefault());

    // The program never selects "Other ...".
    cell.selectItemAtIndex(cell.count() - 1);
    EXPECT_EQ(cell.selectedEncoding(), TextEncoding::ShiftJIS);
    cell.selectItemAtIndex(0);
    EXPECT_EQ(cell.selectedEncoding(), TextEncoding::ISOLatin2);
}

// "Other ..." of one window opens the chooser on that window only, with
// the pop-up's encoding preselected and in view; the choice becomes the
// document's encoding.
TEST_F(EncodingPopUpTest, OtherOpensTheChooserOnItsOwnWindowOnly)
{
    write(path(QStringLiteral("one.txt")), TextEncoding::encode(kRussian, TextEncoding::WindowsCP1251));
    write(path(QStringLiteral("two.txt")), kPolish.toUtf8());
    MivFileContentController* one = opened(path(QStringLiteral("one.txt")));
    MivFileContentController* two = opened(path(QStringLiteral("two.txt")));
    ASSERT_TRUE(one && two);
    one->showWindows();
    two->showWindows();
    MivFtpViewController ftp;

    alerts.pressButtonTitled(QStringLiteral("Select"));
    const quint64 koi8 = TextEncoding::encodingFromIanaName(QStringLiteral("KOI8-R"));
    one->encodingsPopup()->showCustomizationPanel();
    MivEncodingWindowController* chooser = one->encodingChooser();
    ASSERT_TRUE(chooser->isWindowLoaded());
    EXPECT_FALSE(two->encodingChooser()->isWindowLoaded());
    EXPECT_FALSE(ftp.encodingChooser()->isWindowLoaded());
    ASSERT_NE(chooser->window()->windowHandle(), nullptr);
    EXPECT_EQ(chooser->window()->windowHandle()->transientParent(), one->window()->windowHandle());
    EXPECT_EQ(chooser->window()->windowModality(), Qt::WindowModal);
    const QModelIndex current = chooser->table()->currentIndex();
    const int expected =
        MivEncodingWindowController::searchIndexForEncoding(TextEncoding::WindowsCP1251, chooser->encodings());
    EXPECT_EQ(current.row(), expected);
    EXPECT_TRUE(chooser->table()->viewport()->rect().intersects(chooser->table()->visualRect(current)));
    // The responder presses Select: the preselected row is the answer, the
    // same encoding, so nothing changes; then choose KOI8-R.
    ASSERT_TRUE(mivtest::waitUntil([&] { return !chooser->window()->isVisible(); }));
    EXPECT_EQ(one->textEncoding(), TextEncoding::WindowsCP1251);

    one->didEncodingSelected({{QStringLiteral("Value"), QVariant::fromValue(koi8)},
                              {QStringLiteral("Name"), QStringLiteral("Cyrillic (KOI8-R)")}},
                             one->encodingsPopup());
    EXPECT_EQ(one->textEncoding(), koi8);
    EXPECT_EQ(one->encodingsPopup()->selectedEncoding(), koi8);
    EXPECT_EQ(two->textEncoding(), TextEncoding::UTF8);
}

// The chooser's order: the Unicode encodings first, then one script's
// encodings together.
TEST_F(EncodingPopUpTest, TheChooserGroupsEncodingsByScript)
{
    const QList<quint64>& all = MivEncodingWindowController::allAvailableStringEncodings();
    const auto macOf = [](quint64 encoding) { return TextEncoding::find(encoding)->mostCompatibleMacEncoding; };
    const auto unicode = [&](quint64 encoding) { return macOf(encoding) == 0x100; };
    const auto firstOther = std::find_if_not(all.begin(), all.end(), unicode);
    EXPECT_GT(firstOther - all.begin(), 5);
    EXPECT_TRUE(std::none_of(firstOther, all.end(), unicode));
    for (auto it = firstOther; it + 1 < all.end(); ++it)
        EXPECT_LE(macOf(*it), macOf(*(it + 1))) << *it;
    const auto at = [&](const char* name) {
        return all.indexOf(TextEncoding::encodingFromIanaName(QString::fromLatin1(name)));
    };
    EXPECT_LT(at("macintosh"), at("windows-1251"));
    EXPECT_LT(at("windows-1251"), at("ISO-8859-2"));
    // Cyrillic encodings stand together.
    EXPECT_EQ(std::abs(at("KOI8-R") - at("windows-1251")) <= 4, true);
}

} // namespace
