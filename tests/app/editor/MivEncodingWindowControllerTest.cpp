/*
 * Checks the panel in which a text encoding is chosen, and the list it offers. One test compares
 * the list with the encodings the platform layer can convert and looks at its order. The other
 * shows the panel twice with the same delegate, first selecting a row and then cancelling, and
 * reads from the recorded answers what was handed over.
 */
#include "app/editor/MivEncodingWindowController.h"
#include "app/editor/IMivEncodingSelectionDelegate.h"
#include "platform/TextEncoding.h"
#include "support/WaitUntil.h"

#include <QPushButton>
#include <QTableView>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Look at count together with the other two fields: they keep the last answer, so after a Cancel
// only an unchanged count shows that nothing was sent.
struct Answers : IMivEncodingSelectionDelegate
{
    void didEncodingSelected(const QVariantMap& selected, QObject* sender) override
    {
        entry = selected;
        from = sender;
        ++count;
    }
    std::optional<QVariantMap> entry;
    QObject* from = nullptr;
    int count = 0;
};

int selectedRow(const MivEncodingWindowController& chooser)
{
    // selectedRows() lists rows selected across all columns; -1 stands for none and equals no
    // valid row.
    const QModelIndexList rows = chooser.table()->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

quint64 valueOf(const QVariantMap& entry) { return entry.value(QStringLiteral("Value")).value<quint64>(); }

// Every encoding the program converts, each once: the Unicode family first,
// then grouped by script.
TEST(MivEncodingWindowControllerTest, ListsEveryConvertibleEncodingUnicodeFirst)
{
    const QList<quint64>& all = MivEncodingWindowController::allAvailableStringEncodings();
    qsizetype convertible = 0;
    for (const plat::TextEncodingInfo& info : plat::TextEncoding::all()) {
        if (plat::TextEncoding::isConvertible(info.encoding))
            ++convertible;
    }
    EXPECT_EQ(all.size(), convertible);
    // The equal sizes above do not suffice: one encoding listed twice could make up for another
    // left out.
    for (const quint64 encoding : all)
        EXPECT_EQ(all.count(encoding), 1) << encoding;

    // Only the low 16 bits are compared, so encodings that differ just in the higher bits count as
    // one family.
    const auto unicode = [](quint64 encoding) {
        return (plat::TextEncoding::cfEncodingFromEncoding(encoding) & 0xFFFFu) == 0x0100u;
    };
    const auto firstOther = std::find_if_not(all.begin(), all.end(), unicode);
    EXPECT_TRUE(std::none_of(firstOther, all.end(), unicode)) << "the Unicode family stands first";
    EXPECT_EQ(all.first(), quint64(plat::TextEncoding::Unicode));
    const qsizetype latin1 = all.indexOf(plat::TextEncoding::ISOLatin1);
    const qsizetype latin2 = all.indexOf(plat::TextEncoding::ISOLatin2);
    const qsizetype cyrillic = all.indexOf(plat::TextEncoding::WindowsCP1251);
    // indexOf() gives -1 for an entry that is not there. With latin1 at 0 or more, the two strict
    // comparisons below also prove that the other two are listed.
    ASSERT_GE(latin1, 0);
    EXPECT_LT(latin1, cyrillic) << "Roman before Cyrillic";
    EXPECT_LT(cyrillic, latin2) << "Cyrillic before Central European";
}

// Each showing fills the list and selects the given encoding (the first row
// for one that is not listed); Select hands the selected entry and the
// sender over, Cancel hands nothing.
TEST(MivEncodingWindowControllerTest, SelectAnswersTheRowAndCancelNothing)
{
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    // Declared before the chooser, the owner, sender and answers outlive it; showPanel() is given
    // their addresses.
    QObject sender;
    Answers answers;
    MivEncodingWindowController chooser;

    chooser.showPanel(plat::TextEncoding::ShiftJIS, &owner, &answers, &sender);
    ASSERT_TRUE(chooser.window()->isVisible());
    EXPECT_EQ(chooser.window()->windowModality(), Qt::WindowModal);
    ASSERT_EQ(chooser.table()->model()->rowCount(), chooser.encodings().size());
    const int shiftJis =
        MivEncodingWindowController::searchIndexForEncoding(plat::TextEncoding::ShiftJIS, chooser.encodings());
    // Fatal if the encoding is missing, since -1 would also match a table with no row selected.
    ASSERT_GE(shiftJis, 0);
    EXPECT_EQ(selectedRow(chooser), shiftJis);
    EXPECT_EQ(chooser.table()->model()->index(shiftJis, 0).data().toString(), QStringLiteral("Japanese (Shift JIS)"));

    const int koi8 = MivEncodingWindowController::searchIndexForEncoding(
        plat::TextEncoding::encodingFromIanaName(QStringLiteral("KOI8-R")), chooser.encodings());
    ASSERT_GE(koi8, 0);
    chooser.table()->selectRow(koi8);
    chooser.selectButton()->click();
    // The panel may disappear only after events have run, so the answer is examined once it is
    // hidden.
    ASSERT_TRUE(mivtest::waitUntil([&] { return !chooser.window()->isVisible(); }));
    ASSERT_EQ(answers.count, 1);
    EXPECT_EQ(valueOf(*answers.entry), plat::TextEncoding::encodingFromIanaName(QStringLiteral("KOI8-R")));
    EXPECT_EQ(answers.entry->value(QStringLiteral("Name")).toString(), QStringLiteral("Cyrillic (KOI8-R)"));
    EXPECT_EQ(answers.from, &sender);

    // Not listed: the first row. Cancel answers nothing.
    chooser.showPanel(0xDEADu, &owner, &answers, &sender);
    ASSERT_TRUE(chooser.window()->isVisible());
    EXPECT_EQ(selectedRow(chooser), 0);
    chooser.doCancel();
    ASSERT_TRUE(mivtest::waitUntil([&] { return !chooser.window()->isVisible(); }));
    EXPECT_EQ(answers.count, 1);
}

} // namespace
