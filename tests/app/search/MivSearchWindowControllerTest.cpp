/*
 * Drives the search dialog through its real widgets and checks what it shows, what it leaves in
 * the shared settings and how it answers its caller. A test typically opens the dialog as a sheet
 * over a parent window, sets controls found by object name, runs a search until its end signal and
 * closes the dialog, whereupon the sheet's callback fills in the response. Settings live in the
 * shared MivContext, so values to be restored must be stored before the dialog opens, and the
 * fixture resets them around each test. Searches and sheets report through the event loop, so the
 * tests wait for conditions with waitUntil.
 */
#include "app/search/MivSearchWindowController.h"

#include "FileData/MivErrorPresenter.h"
#include "FileData/MivFileDataOpener.h"
#include "app/controls/MivHighlightStyle.h"
#include "app/controls/MivNumericTextField.h"
#include "app/controls/MivStepper.h"
#include "app/editor/MivEncodingComboCell.h"
#include "app/search/MivSearchTable.h"
#include "app/settings/MivContext.h"
#include "platform/Path.h"
#include "platform/TextEncoding.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace {

using mivtest::waitUntil;

// Records what the dialog asks the main window to open.
class RecordingOpener : public MivFileDataOpener
{
public:
    void openFile(const MivFileDataPtr& file, qint32 forOperation) override
    {
        // A null file is recorded as an empty string, so opened and operations stay the same
        // length and entry i of one belongs to entry i of the other.
        opened.append(file ? file->pathKey() : QString());
        operations.append(forOperation);
    }
    void openFileFor(qint32) override {}
    QStringList opened;
    QList<qint32> operations;
};

// Owns the temporary folder to search, the parent window and the current dialog, and collects what
// the dialog reports: the closing code in response and presented errors in presented. The settings
// are reset before and after each test, so no test sees values stored by another.
class SearchDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        // Errors land in a list instead of in front of the user, so a test can check their codes.
        // The handler captures the fixture, which is why TearDown has to replace it.
        MivErrorPresenter::setPresentationHandler([this](const plat::Error& error) { presented.append(error); });
        ASSERT_TRUE(m_dir.isValid());
        parent.resize(400, 300);
        parent.show();
    }
    void TearDown() override
    {
        // The dialog goes first, while the context it uses and the error handler are still in
        // place; the reset of the context then drops whatever the dialog stored.
        dialog.reset();
        MivErrorPresenter::setPresentationHandler({});
        MivContext::resetForTesting();
    }

    QString path(const QString& relative) const { return m_dir.path() + u'/' + relative; }
    void write(const QString& relative, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        // A failed ASSERT returns from this helper only; the failure is recorded, but the calling
        // test carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Shows a new dialog over the start folder as a sheet.
    void open(const QUrl& start)
    {
        // Opening again within one test replaces the previous dialog, so pointers to its controls
        // must not be used afterwards.
        dialog = std::make_unique<MivSearchWindowController>();
        dialog->setContext(start);
        // Without the reset, the answer of an earlier dialog would satisfy the next wait for
        // response at once.
        response.reset();
        dialog->showModalSheetForWindow(&parent, [this](int code) { response = code; });
        ASSERT_TRUE(waitUntil([&] { return dialog->isWindowLoaded() && dialog->window()->isVisible(); }));
    }
    void open() { open(plat::Path::toFileQUrl(m_dir.path())); }

    template <class T>
    T* control(const char* name) const
    {
        T* found = dialog->window()->findChild<T*>(QString::fromLatin1(name));
        // EXPECT is needed here because ASSERT works only in functions that return void; the name
        // in the message tells which lookup failed.
        EXPECT_TRUE(found) << name;
        return found;
    }
    QCheckBox* box(const char* name) const { return control<QCheckBox>(name); }
    QPushButton* button(const char* name) const { return control<QPushButton>(name); }
    QWidget* widget(const char* name) const { return control<QWidget>(name); }
    QAbstractItemModel* model() const { return dialog->outlineView()->model(); }

    // Starts a search with the dialog's controls and waits for its end.
    void search()
    {
        bool ended = false;
        // Connected before the search starts, so that the end cannot be missed, and disconnected
        // afterwards because the lambda refers to the local flag, which dies with this call while
        // the dialog lives on.
        const auto connection =
            QObject::connect(dialog.get(), &MivSearchWindowController::searchFinished, [&] { ended = true; });
        dialog->startSearch();
        EXPECT_TRUE(waitUntil([&] { return ended; }));
        QObject::disconnect(connection);
        // The dialog's own end of the search ran before ours.
    }
    // The texts of the top-level rows.
    QStringList rows(const QModelIndex& parent = QModelIndex()) const
    {
        QStringList texts;
        for (int row = 0; row < model()->rowCount(parent); ++row)
            texts.append(model()->index(row, 0, parent).data().toString());
        return texts;
    }
    // Replaces the selection by one row; with a group's index as parent the row counts among the
    // group's members.
    void selectRow(int row, const QModelIndex& parent = QModelIndex())
    {
        dialog->outlineView()->selectionModel()->select(model()->index(row, 0, parent),
                                                        QItemSelectionModel::ClearAndSelect);
    }
    // A key that was never stored gives an invalid variant, which converts to 0 or an empty
    // string, so a check against one of those does not prove that anything was saved.
    QVariant stored(const char* key) const { return MivContext::context()->dict().value(QString::fromLatin1(key)); }

    QTemporaryDir m_dir;
    QWidget parent;
    // Declared after parent, so it would also be destroyed before the window its sheet belongs to.
    std::unique_ptr<MivSearchWindowController> dialog;
    // Empty while the sheet is open and set by its callback, so a value means closed and no value
    // means the dialog has not answered.
    std::optional<int> response;
    QList<plat::Error> presented;
};

// Each criterion's controls follow its box while the dialog is idle; a
// search locks every one of them and shows Stop in Search's place.
TEST_F(SearchDialog, DependentControlsFollowTheirBoxesAndASearchLocksThem)
{
    open();
    const struct
    {
        const char* box;
        std::vector<const char*> dependents;
    } criteria[] = {
        {"sizeCheck", {"bytesStepper", "bytesNumber", "sizeOperation", "bytesFiled"}},
        {"dateCheck", {"fromDatePicker", "toDatePicker"}},
        {"olderCheck", {"daysCombo", "olderStepper", "olderField"}},
        {"duplicatesCheck", {"dupName", "dupSize", "dupContents"}},
        {"textToFindCheck",
         {"textToFindComboField", "caseSensitiveField", "notContainingField", "encodingPopupButton", "contentRegexp",
          "wholeWordsOnly"}},
    };
    for (const auto& criterion : criteria) {
        SCOPED_TRACE(criterion.box);
        // Ends with on, so every box in the table is still checked for the steps below: they need
        // the text criterion on to test whole words, and the size criterion on to see its number
        // unlocked again.
        for (const bool on : {true, false, true}) {
            box(criterion.box)->setChecked(on);
            for (const char* dependent : criterion.dependents)
                EXPECT_EQ(widget(dependent)->isEnabled(), on) << dependent;
        }
    }
    // Whole words mean nothing to an expression.
    box("contentRegexp")->setChecked(true);
    // The text criterion is still on, so only the expression box can be what disables whole words.
    EXPECT_FALSE(widget("wholeWordsOnly")->isEnabled());
    box("contentRegexp")->setChecked(false);
    EXPECT_TRUE(widget("wholeWordsOnly")->isEnabled());
    // Equal contents imply equal sizes; turning contents off leaves sizes.
    box("dupSize")->setChecked(false);
    // Contents pull sizes along in one direction only: with sizes off, checking contents checks
    // both, and unchecking contents then leaves sizes checked.
    box("dupContents")->setChecked(true);
    EXPECT_TRUE(box("dupSize")->isChecked());
    box("dupContents")->setChecked(false);
    EXPECT_TRUE(box("dupSize")->isChecked());

    // Calling refreshEnabled directly puts the controls in their searching state without a search,
    // so nothing here depends on timing. The criteria are all checked, which means the lock has to
    // override boxes that would otherwise enable their controls.
    dialog->refreshEnabled(false);
    for (const char* name : {"pathField", "selectFolderButton", "filePatternField", "depthStepper", "regExpField",
                             "caseSensitiveNameField", "searchInArchives", "excludeTable", "addExclude",
                             "removeExclude", "sizeCheck", "bytesNumber", "bytesStepper", "olderStepper",
                             "textToFindCheck", "textToFindComboField", "wholeWordsOnly", "duplicatesCheck", "dupName"})
        EXPECT_FALSE(widget(name)->isEnabled()) << name;
    // isHidden reads the button's own hidden flag, whatever the state of the windows around it.
    EXPECT_TRUE(button("searchButton")->isHidden());
    EXPECT_FALSE(button("stopButton")->isHidden());
    // Unlocking goes back to what the boxes say.
    dialog->refreshEnabled(true);
    EXPECT_TRUE(widget("pathField")->isEnabled());
    EXPECT_TRUE(widget("bytesNumber")->isEnabled()) << "its box is still on";
    EXPECT_FALSE(button("searchButton")->isHidden());
    EXPECT_TRUE(button("stopButton")->isHidden());
    dialog->cancelAction();
    ASSERT_TRUE(waitUntil([&] { return response.has_value(); }));
    EXPECT_EQ(*response, MivModalWindowController::kResponseAbort);
}

// What the dialog remembers is restored when it opens and saved when it
// closes, however it closes; a number cleared keeps its last value.
TEST_F(SearchDialog, RestoresItsSettingsAndSavesThemWhenItCloses)
{
    const auto settings = MivContext::context();
    // One active rule with two tokens and one switched-off rule, to follow both the joined text
    // and the check mark through the table and back.
    const QVariantList rules{
        QVariant::fromValue(MivSearchExclusionItem({QStringLiteral("*.o"), QStringLiteral("build")})),
        QVariant::fromValue(MivSearchExclusionItem({QStringLiteral("tmp")}, false))};
    const QList<std::pair<const char*, QVariant>> values = {
        {"search_encoding", QVariant::fromValue(quint64(4))},
        {"search_exclusions", rules},
        {"search_field.history", QStringList{QStringLiteral("newest"), QStringLiteral("older")}},
        {"search_text", QStringLiteral("typed")},
        {"search_pattern", QStringLiteral("*.txt")},
        {"search_sizert", qint64(12)},
        {"search_oldert", qint64(3)},
        {"search_depth", qint64(2)},
        {"search_bytesFiled", qint64(1)},
        {"search_sizeOperation", qint64(2)},
        {"search_daysCombo", qint64(0)},
        {"search_casesensitive", qint64(1)},
        {"search_name_casesensitive", qint64(1)},
        {"search_regexp", qint64(0)},
        {"search_wholewords", qint64(1)},
        {"search_text_regexp", qint64(0)},
        {"search_textToFindCheck", qint64(1)},
        {"search_in_archives", qint64(1)},
    };
    // Stored before open, since the dialog takes its values over when it opens.
    for (const auto& [key, value] : values)
        settings->setDictObject(value, QString::fromLatin1(key));

    open();
    EXPECT_EQ(control<MivEncodingComboCell>("encodingPopupButton")->selectedEncoding(), 4u);
    const auto* table = control<QTableWidget>("excludeTable");
    ASSERT_EQ(table->rowCount(), 2);
    // A rule's tokens share one cell, joined by a comma and a space, and the cell's check mark is
    // the rule's active flag.
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("*.o, build"));
    EXPECT_EQ(table->item(1, 0)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(button("removeExclude")->isEnabled());
    auto* texts = control<QComboBox>("textToFindComboField");
    EXPECT_EQ(texts->count(), 2);
    // The text comes from search_text and not from the front of the history, which would be
    // "newest".
    EXPECT_EQ(texts->currentText(), QStringLiteral("typed"));
    EXPECT_EQ(control<QLineEdit>("filePatternField")->text(), QStringLiteral("*.txt"));
    EXPECT_EQ(control<QLineEdit>("bytesNumber")->text(), QStringLiteral("12"));
    EXPECT_EQ(control<QLineEdit>("olderField")->text(), QStringLiteral("3"));
    EXPECT_EQ(control<QSpinBox>("depthStepper")->value(), 2);
    // The stored numbers are compared with the data of the current entries, not with their
    // positions in the list.
    EXPECT_EQ(control<QComboBox>("bytesFiled")->currentData().toInt(), 1);
    EXPECT_EQ(control<QComboBox>("sizeOperation")->currentData().toInt(), 2);
    EXPECT_EQ(control<QComboBox>("daysCombo")->currentData().toInt(), 0);
    for (const char* name :
         {"caseSensitiveField", "caseSensitiveNameField", "wholeWordsOnly", "textToFindCheck", "searchInArchives"})
        EXPECT_TRUE(box(name)->isChecked()) << name;
    // The two expression boxes were stored as 0; the date, size and duplicates boxes had nothing
    // stored and start unchecked.
    for (const char* name : {"regExpField", "contentRegexp", "dateCheck", "sizeCheck", "duplicatesCheck"})
        EXPECT_FALSE(box(name)->isChecked()) << name;
    EXPECT_TRUE(widget("textToFindComboField")->isEnabled()) << "the restored box enables its controls";
    // The end date starts at the present moment; the minute of tolerance covers the time between
    // opening and this check.
    EXPECT_LE(std::abs(control<QDateTimeEdit>("toDatePicker")->dateTime().secsTo(QDateTime::currentDateTime())), 60);

    control<QLineEdit>("filePatternField")->setText(QStringLiteral("*.log"));
    // Cleared on purpose: the 12 restored above must be what is saved, not 0 or an empty value.
    control<QLineEdit>("bytesNumber")->setText(QString());
    control<QComboBox>("bytesFiled")->setCurrentIndex(3);
    box("caseSensitiveNameField")->setChecked(false);
    box("searchInArchives")->setChecked(false);
    // The new rule is appended as row 2, and its text is then set through the table item.
    button("addExclude")->click();
    ASSERT_EQ(table->rowCount(), 3);
    control<QTableWidget>("excludeTable")->item(2, 0)->setText(QStringLiteral("cache, *.bak"));
    dialog->cancelAction();
    ASSERT_TRUE(waitUntil([&] { return response.has_value(); }));

    EXPECT_EQ(stored("search_pattern").toString(), QStringLiteral("*.log"));
    EXPECT_EQ(stored("search_sizert").toLongLong(), 12) << "a cleared number keeps its value";
    EXPECT_EQ(stored("search_bytesFiled").toLongLong(), 3);
    EXPECT_EQ(stored("search_name_casesensitive").toLongLong(), 0);
    EXPECT_EQ(stored("search_in_archives").toLongLong(), 0);
    EXPECT_EQ(stored("search_encoding").toULongLong(), 4u);
    EXPECT_EQ(stored("search_text").toString(), QStringLiteral("typed"));
    const QVariantList saved = stored("search_exclusions").toList();
    ASSERT_EQ(saved.size(), 3);
    // Saving reverses the joining: "cache, *.bak" is split at the comma and the space is dropped,
    // giving two tokens.
    EXPECT_EQ(saved.at(2).value<MivSearchExclusionItem>().tokens(),
              (QStringList{QStringLiteral("cache"), QStringLiteral("*.bak")}));
    // The rule that nobody touched must stay switched off after the trip through the table.
    EXPECT_FALSE(saved.at(1).value<MivSearchExclusionItem>().isActive());
}

// The arrows beside the size and the age step the number the field shows
// and the dialog saves, from the number a cleared field kept, never below 0.
TEST_F(SearchDialog, StepperMovesItsNumberFromTheValueKept)
{
    open();
    // Both number fields run through the same steps; the key is where the dialog saves each number
    // on closing.
    const struct
    {
        const char* box;
        const char* field;
        const char* stepper;
        const char* key;
    } numbers[] = {{"sizeCheck", "bytesNumber", "bytesStepper", "search_sizert"},
                   {"olderCheck", "olderField", "olderStepper", "search_oldert"}};
    for (const auto& number : numbers) {
        SCOPED_TRACE(number.field);
        auto* field = control<QLineEdit>(number.field);
        auto* arrows = control<MivStepper>(number.stepper);
        // The criterion's box is still unchecked, so the click on the arrow must leave 41 alone.
        field->setText(QStringLiteral("41"));
        arrows->upButton()->click();
        EXPECT_EQ(field->text(), QStringLiteral("41")) << "locked while its criterion is off";
        box(number.box)->setChecked(true);
        arrows->upButton()->click();
        EXPECT_EQ(field->text(), QStringLiteral("42"));
        // The last number was 42, so a step up from the empty field gives 43 rather than 1.
        field->clear();
        arrows->upButton()->click();
        EXPECT_EQ(field->text(), QStringLiteral("43")) << "from the value the cleared field kept";
        // Two steps down from 1 would reach -1; the field has to stop at 0.
        field->setText(QStringLiteral("1"));
        arrows->downButton()->click();
        arrows->downButton()->click();
        EXPECT_EQ(field->text(), QStringLiteral("0"));
        // Leaves 1 in the field, the value expected in the settings once the dialog has closed; it
        // differs from the 0 that an unstored key would give.
        arrows->upButton()->click();
    }
    dialog->cancelAction();
    ASSERT_TRUE(waitUntil([&] { return response.has_value(); }));
    for (const auto& number : numbers)
        EXPECT_EQ(stored(number.key).toLongLong(), 1) << number.key;
}

// The results take the selection highlight the user chose for the
// program's tables.
TEST_F(SearchDialog, ResultsTakeTheHighlightStyleOfTheSettings)
{
    for (const int style : {MivHighlightStyle::kNone, MivHighlightStyle::kRegular}) {
        SCOPED_TRACE(style);
        // Set before open, and each pass opens a new dialog, so the results view is built under
        // the style being tested.
        MivContext::context()->setTableHighlight(style);
        open();
        const QColor highlight = dialog->outlineView()->palette().color(QPalette::Active, QPalette::Highlight);
        // No highlight is expressed as a fully transparent colour. Comparing the two conditions
        // covers both passes: alpha must be 0 for kNone and must not be 0 for kRegular.
        EXPECT_EQ(highlight.alpha() == 0, style == MivHighlightStyle::kNone);
        dialog->cancelAction();
        ASSERT_TRUE(waitUntil([&] { return response.has_value(); }));
    }
}

// A folder on a server is searched where it is: no local chooser, no
// archives, and the archive setting is neither restored nor saved.
TEST_F(SearchDialog, RemoteStartFolderLocksPathChooserAndArchiveBox)
{
    // Stored as on, so the unchecked box further down shows that the setting was not restored.
    MivContext::context()->setDictObject(qint64(1), QStringLiteral("search_in_archives"));
    // The host name can never resolve, and none is needed: the test opens and closes the dialog
    // without starting a search.
    open(QUrl(QStringLiteral("sftp://user@example.invalid/home/user")));
    EXPECT_EQ(control<QLineEdit>("pathField")->text(), QStringLiteral("sftp://user@example.invalid/home/user"));
    for (const char* name : {"pathField", "selectFolderButton", "searchInArchives"})
        EXPECT_FALSE(widget(name)->isEnabled()) << name;
    EXPECT_FALSE(box("searchInArchives")->isChecked());
    EXPECT_TRUE(widget("filePatternField")->isEnabled());
    // Changed while the dialog is open, to a number that the box does not save, since it is stored
    // as 0 or 1. Any write on closing would therefore replace the 7.
    MivContext::context()->setDictObject(qint64(7), QStringLiteral("search_in_archives"));
    dialog->cancelAction();
    ASSERT_TRUE(waitUntil([&] { return response.has_value(); }));
    EXPECT_EQ(stored("search_in_archives").toLongLong(), 7) << "not written for a remote folder";
}

// Names and contents find their files; the status line counts them; a
// start folder that is no path starts nothing.
TEST_F(SearchDialog, FindsByNameAndContentAndRefusesABadStartFolder)
{
    write(QStringLiteral("a/notes.txt"), "the quick brown fox");
    write(QStringLiteral("a/list.txt"), "nothing here");
    write(QStringLiteral("b/fox.md"), "a fox too");
    // The slash in the closing tag is a path separator: this creates a folder "<b>bold<" holding
    // an empty file "b>.txt". The file matches *.txt and the folder does not, so the count below
    // is 3 files and 0 directories, while the full path still reads as markup.
    write(QStringLiteral("b/<b>bold</b>.txt"), "");
    open();
    control<QLineEdit>("filePatternField")->setText(QStringLiteral("*.txt"));
    search();
    EXPECT_EQ(rows(), (QStringList{path(QStringLiteral("a/list.txt")), path(QStringLiteral("a/notes.txt")),
                                   path(QStringLiteral("b/<b>bold</b>.txt"))}));
    EXPECT_EQ(control<QLabel>("progressField")->text(), QStringLiteral("[3 files and 0 directories found]"));
    // A name is never read as markup, not even in its tooltip.
    EXPECT_TRUE(model()->index(2, 0).data(Qt::ToolTipRole).toString().contains(QStringLiteral("&lt;b&gt;bold")));
    EXPECT_TRUE(button("feedButton")->isEnabled());
    EXPECT_TRUE(dialog->outlineView()->selectionModel()->isRowSelected(0, QModelIndex())) << "the first row";

    // With an empty pattern every name passes, so the text alone decides. FOX finds "fox" in both
    // files because the case box is off, and list.txt drops out.
    control<QLineEdit>("filePatternField")->setText(QString());
    box("textToFindCheck")->setChecked(true);
    control<QComboBox>("textToFindComboField")->setCurrentText(QStringLiteral("FOX"));
    search();
    EXPECT_EQ(rows(), (QStringList{path(QStringLiteral("a/notes.txt")), path(QStringLiteral("b/fox.md"))}));

    // The same text again stays one entry of the history, at the front; the
    // empty text of the name search is an entry too.
    control<QComboBox>("textToFindComboField")->setCurrentText(QStringLiteral("other"));
    search();
    control<QComboBox>("textToFindComboField")->setCurrentText(QStringLiteral("FOX"));
    search();
    auto* history = control<QComboBox>("textToFindComboField");
    QStringList entries;
    for (int i = 0; i < history->count(); ++i)
        entries.append(history->itemText(i));
    // The searches ran with the empty text, FOX, other and FOX again. The repeat moves FOX to the
    // front instead of adding a fourth entry.
    EXPECT_EQ(entries, (QStringList{QStringLiteral("FOX"), QStringLiteral("other"), QString()}));
    // At most twenty, the oldest dropped.
    for (int i = 0; i < 25; ++i) {
        // The 25 new texts join the 3 entries already there, 28 in all. Cutting to 20 leaves t24
        // at the front down to t5 at the end.
        history->setCurrentText(QStringLiteral("t%1").arg(i));
        search();
    }
    EXPECT_EQ(history->count(), 20);
    EXPECT_EQ(history->itemText(0), QStringLiteral("t24"));
    EXPECT_EQ(history->itemText(19), QStringLiteral("t5"));

    const QStringList before = rows();
    control<QLineEdit>("pathField")->setText(QStringLiteral("relative/folder"));
    // Called directly instead of through search(), which would wait for an end signal. The checks
    // that follow read the state straight after the call, so the refusal has to happen within it.
    dialog->startSearch();
    ASSERT_EQ(presented.size(), 1);
    EXPECT_EQ(presented.first().code(), -23);
    // The dialog must count as idle again and leave its controls unlocked, or the user could not
    // correct the folder.
    EXPECT_FALSE(dialog->isNotDone());
    EXPECT_EQ(rows(), before) << "the results stay";
    EXPECT_TRUE(widget("filePatternField")->isEnabled());
}

// While rows arrive no row can be selected and nothing can be gone to;
// Cancel then only stops the search and keeps what was found, a second
// Cancel closes the dialog.
TEST_F(SearchDialog, CancelWhileSearchingStopsAndKeepsTheRowsASecondCancelCloses)
{
    // The numbers are padded to three digits, f000 to f599.
    for (int i = 0; i < 600; ++i)
        write(QStringLiteral("many/f%1.txt").arg(i, 3, 10, QLatin1Char('0')), "x");
    open();
    bool checked = false;
    const auto connection =
        QObject::connect(dialog.get(), &MivSearchWindowController::resultsAdded, [&](qsizetype, qsizetype) {
            // Only the first batch is examined. Another batch may still arrive after the stop, and
            // a second cancelAction from here could close the dialog.
            if (checked)
                return;
            checked = true;
            // A batch has arrived; the search has not ended on this thread.
            EXPECT_GT(model()->rowCount(), 0);
            EXPECT_EQ(dialog->outlineView()->selectionMode(), QAbstractItemView::NoSelection);
            EXPECT_FALSE(button("gotoButton")->isEnabled());
            EXPECT_FALSE(button("viewButton")->isEnabled());
            // Called directly, past the disabled button, so the method itself must refuse; had it
            // closed the dialog, response would be set below. It comes before cancelAction so that
            // the search is still running.
            dialog->goToFile();
            dialog->cancelAction();
        });
    bool ended = false;
    QObject::connect(dialog.get(), &MivSearchWindowController::searchFinished, [&] { ended = true; });
    dialog->startSearch();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    QObject::disconnect(connection);
    ASSERT_TRUE(checked);
    EXPECT_FALSE(response.has_value()) << "the first Cancel only stops";
    EXPECT_TRUE(dialog->selected().isEmpty());
    // How many of the 600 rows are kept depends on when the stop takes effect, so only the lower
    // bound and the end of the status line are checked.
    EXPECT_GT(model()->rowCount(), 0);
    EXPECT_TRUE(control<QLabel>("progressField")->text().endsWith(QStringLiteral("directories found]")));
    EXPECT_TRUE(dialog->window()->isVisible());
    // The search has ended by now, so the same call closes the dialog.
    dialog->cancelAction();
    ASSERT_TRUE(waitUntil([&] { return response.has_value(); }));
    EXPECT_EQ(*response, MivModalWindowController::kResponseAbort);
}

// Feed hands over the members of every duplicate group, never the groups;
// a group row cannot be gone to, a member can (Go To or Return).
TEST_F(SearchDialog, FeedHandsOverGroupMembersAndGoToTakesAFoundFile)
{
    // The file in z has other bytes than its two namesakes, and single.bin shares its name with
    // none. Matching by name must therefore give one group of three and nothing else.
    write(QStringLiteral("x/same.bin"), "12345");
    write(QStringLiteral("y/same.bin"), "12345");
    write(QStringLiteral("z/same.bin"), "other");
    write(QStringLiteral("z/single.bin"), "1");
    open();
    control<QLineEdit>("filePatternField")->setText(QStringLiteral("*.bin"));
    box("duplicatesCheck")->setChecked(true);
    box("dupName")->setChecked(true);
    search();
    ASSERT_EQ(rows(), QStringList{QStringLiteral("same.bin [3]")});
    const QModelIndex group = model()->index(0, 0);
    // The group row already shows the name they share, so the members are listed by their folders.
    EXPECT_EQ(rows(group),
              (QStringList{path(QStringLiteral("x")), path(QStringLiteral("y")), path(QStringLiteral("z"))}));

    selectRow(0);
    EXPECT_FALSE(button("gotoButton")->isEnabled());
    // The button is disabled, but the method can still be called; it must ignore a group on its
    // own account.
    dialog->goToFile();
    EXPECT_FALSE(response.has_value()) << "a group is no file";
    // Row 1 under the group is the member in y. Feed must hand over all three members although
    // only this one is selected.
    selectRow(1, group);
    EXPECT_TRUE(button("gotoButton")->isEnabled());
    EXPECT_TRUE(button("viewButton")->isEnabled());

    dialog->feedToListbox();
    ASSERT_TRUE(waitUntil([&] { return response.has_value(); }));
    EXPECT_EQ(*response, MivModalWindowController::kResponseStop);
    ASSERT_TRUE(dialog->paths().has_value());
    QStringList handed;
    // Groups carry no file of their own here: three members give exactly three items, in the order
    // of the rows.
    for (const MivFileDataPtr& item : *dialog->paths())
        handed.append(item->pathKey());
    EXPECT_EQ(handed, (QStringList{path(QStringLiteral("x/same.bin")), path(QStringLiteral("y/same.bin")),
                                   path(QStringLiteral("z/same.bin"))}));
    EXPECT_TRUE(dialog->selected().isEmpty());

    // Go To from the local walk: the file's folder becomes the context.
    open();
    control<QLineEdit>("filePatternField")->setText(QStringLiteral("single.bin"));
    // No row is selected by hand after this search, because its end selects the first row; the
    // Return key relies on that.
    search();
    ASSERT_EQ(rows().size(), 1);
    // Return in the outline goes to the selected file.
    QTest::keyClick(dialog->outlineView(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return response.has_value(); }));
    EXPECT_EQ(*response, MivModalWindowController::kResponseStop);
    // Feed and Go To both answer with kResponseStop, so the caller tells them apart by the
    // results: Go To sets selected and leaves paths empty, Feed does the reverse.
    EXPECT_EQ(dialog->selected(), path(QStringLiteral("z/single.bin")));
    EXPECT_EQ(plat::Path::fromFileUrl(dialog->context()), path(QStringLiteral("z")));
    EXPECT_FALSE(dialog->paths().has_value());
}

// View opens the file through the main window and stores the text to find
// at once, for find in the viewer; the dialog stays open.
TEST_F(SearchDialog, ViewOpensTheFileAndStoresTheFindSettingsAtOnce)
{
    write(QStringLiteral("v/read.me"), "needle in here");
    const auto opener = std::make_shared<RecordingOpener>();
    // The dialog reaches the main window through the context, so the recorder takes its place
    // there; the test keeps its own pointer to read the calls.
    MivContext::context()->setFileOperationContext(opener);
    open();
    control<QLineEdit>("filePatternField")->setText(QStringLiteral("read.me"));
    box("textToFindCheck")->setChecked(true);
    box("contentRegexp")->setChecked(true);
    // The plus sign makes this text match "needle" only as an expression, so the one row found
    // proves that the expression box took effect.
    control<QComboBox>("textToFindComboField")->setCurrentText(QStringLiteral("nee+dle"));
    search();
    ASSERT_EQ(rows().size(), 1);
    dialog->viewSelectedFile();
    // Read straight after the call and with the dialog still open, so these values cannot come
    // from the saving on close. The opening of the file, in contrast, may happen on a later turn
    // and is waited for.
    EXPECT_EQ(stored("search_text").toString(), QStringLiteral("nee+dle"));
    EXPECT_EQ(stored("search_text_regexp").toLongLong(), 1);
    ASSERT_TRUE(waitUntil([&] { return !opener->opened.isEmpty(); }));
    EXPECT_EQ(opener->opened, QStringList{path(QStringLiteral("v/read.me"))});
    EXPECT_EQ(opener->operations, QList<qint32>{0});
    EXPECT_FALSE(response.has_value());
    EXPECT_TRUE(dialog->window()->isVisible());
    dialog->cancelAction();
    ASSERT_TRUE(waitUntil([&] { return response.has_value(); }));
}

// "Other ..." of the dialog's own encoding pop-up opens the chooser on the
// dialog; another window's pop-up does not, and only the answer for the
// dialog's pop-up changes it.
TEST_F(SearchDialog, OtherEncodingOpensTheChooserForItsOwnPopUpOnly)
{
    open();
    auto* popup = control<MivEncodingComboCell>("encodingPopupButton");
    // Nothing is stored for the encoding after the reset, so this is the default the later steps
    // compare with.
    EXPECT_EQ(popup->selectedEncoding(), 5u) << "ISO Latin 1 by default";
    mivtest::PresetAlertResponder alerts;
    // A pop-up that belongs to no part of the dialog, yet asks for the chooser in the same way.
    MivEncodingComboCell stranger;
    stranger.showCustomizationPanel();
    bool turned = false;
    // Lets the event loop turn once, so that a chooser opened by a queued call would have
    // appeared. Checking at once could pass simply because it was too early.
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(waitUntil([&] { return turned; }));
    EXPECT_TRUE(alerts.seen().empty());

    // The answer is prepared before the chooser is asked for, so the responder is ready when the
    // sheet appears.
    alerts.pressButtonTitled(QStringLiteral("Select"));
    popup->showCustomizationPanel();
    ASSERT_TRUE(waitUntil([&] { return alerts.unused() == 0 && !alerts.seen().empty(); }));
    // The responder presses Select on a later turn: the chooser has answered
    // once its sheet is gone.
    const auto chooserShown = [&] {
        // The chooser is recognised by its parent: a visible top-level window whose native window
        // is transient for the dialog's. Widgets without a native window have no handle and are
        // passed over.
        const QList<QWidget*> windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(), [&](const QWidget* window) {
            return window->isVisible() && window->windowHandle()
                   && window->windowHandle()->transientParent() == dialog->window()->windowHandle();
        });
    };
    ASSERT_TRUE(waitUntil([&] { return !chooserShown(); }));
    EXPECT_TRUE(alerts.seen().front().windowModal);
    EXPECT_EQ(popup->selectedEncoding(), 5u) << "the preselected row is the answer";

    // Looked up by its IANA name, so the test does not depend on the number; the choice must
    // differ from the default of 5 to show that it was applied.
    const quint64 koi8 = plat::TextEncoding::encodingFromIanaName(QStringLiteral("KOI8-R"));
    const QVariantMap chosen{{QStringLiteral("Value"), QVariant::fromValue(koi8)},
                             {QStringLiteral("Name"), QStringLiteral("Cyrillic (KOI8-R)")}};
    // The answer is delivered by hand together with the pop-up that asked. For the stranger it
    // must change nothing, for the dialog's own pop-up it sets the encoding, which is then saved
    // on closing.
    dialog->didEncodingSelected(chosen, &stranger);
    EXPECT_EQ(popup->selectedEncoding(), 5u);
    dialog->didEncodingSelected(chosen, popup);
    EXPECT_EQ(popup->selectedEncoding(), koi8);
    dialog->cancelAction();
    ASSERT_TRUE(waitUntil([&] { return response.has_value(); }));
    EXPECT_EQ(stored("search_encoding").toULongLong(), koi8);
}

} // namespace
