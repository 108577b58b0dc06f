#include "app/panel/PanelTestSupport.h"

#include "FileData/Formatters/MivFileSizeFormatter.h"
#include "app/files-table/MivEditTextField.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/filetools/MivMultiRenameWindowController.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/panel/MivFilesTableNotifications.h"
#include "app/settings/MivContext.h"
#include "platform/NotificationBus.h"

#include <QLabel>
#include <QTest>

using namespace mivtest;

namespace {

// A panel over "top": a file of 10 bytes and two folders whose sizes are
// not known until they are calculated.
class MivPanelFooterTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        makeFolder("top/sub");
        makeFile("top/sub/x", 100);
        makeFile("top/sub/y", 50);
        makeFolder("top/other");
        makeFile("top/other/z", 7);
        makeFile("top/f", 10);
        ASSERT_TRUE(list(item(path("top"))));
        // Never placed, so the panel owns it.
        m_view = m_panel->panelView();
        m_view->resize(500, 300);
    }
    QString labelText(const char* name) const
    {
        const auto* label = m_view->findChild<QLabel*>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("<no label>");
    }
    static QString sizes(qint64 marked, qint64 total)
    {
        const qint64 format = MivContext::context()->sizeDisplayFormat();
        return MivFileSizeFormatter::convertSize(marked, format) + QStringLiteral(" / ")
               + MivFileSizeFormatter::convertSize(total, format);
    }
    bool sizeKnown(const QString& name) const
    {
        const MivFileDataPtr folder = row(name);
        return folder && !folder->calculatingSize() && folder->size() >= 0;
    }

    QPointer<QWidget> m_view;
};

TEST_F(MivPanelFooterTest, FooterTellsMarkedOutOfListedWithOrWithoutTheFolderCount)
{
    auto settings = MivContext::context();
    // Each step toggles the mark of "f"; the ".." row counts nowhere.
    struct Step
    {
        bool withFolders;
        QString expected;
    };
    const Step steps[] = {
        {false, sizes(10, 10) + QStringLiteral(" in 1 / 1 file(s)")},
        {true, sizes(0, 10) + QStringLiteral(" in 0 / 1 file(s) 0 / 2 folder(s)")},
    };
    focus("f");
    for (const Step& step : steps) {
        settings->setDirCountInFooter(step.withFolders);
        m_panel->selectAndCountSize();
        EXPECT_TRUE(waitUntil([&] { return labelText("totalInfoB") == step.expected; }))
            << labelText("totalInfoB").toStdString() << " instead of " << step.expected.toStdString();
    }
}

TEST_F(MivPanelFooterTest, TheLineAboutTheFocusedItemIsEmptyForTheParentRow)
{
    focus("f");
    EXPECT_EQ(labelText("extraInfo"), row("f")->shortInfo());
    EXPECT_FALSE(labelText("extraInfo").isEmpty());
    focusRow(0);
    ASSERT_TRUE(m_panel->files().first()->isUpFolderData());
    EXPECT_EQ(labelText("extraInfo"), QString());
}

TEST_F(MivPanelFooterTest, AMarkedFolderGetsItsSizeAfterItsCount)
{
    focus("sub");
    m_panel->selectAndCountSize();
    // Counted at once, with its size still unknown.
    EXPECT_EQ(m_panel->total().counters().selectedFolders, 1);
    ASSERT_TRUE(waitUntil([&] { return m_panel->total().counters().selectedFoldersSize == 150; }));
    const auto counters = m_panel->total().counters();
    EXPECT_EQ(counters.selectedFolders, 1);
    EXPECT_EQ(counters.foldersSize, 150);
    EXPECT_EQ(counters.totalSize(), 160);
    EXPECT_EQ(row("sub")->size(), 150);
    EXPECT_TRUE(waitUntil([&] { return labelText("totalInfoB") == MivTotalInfoModel::convertToString(counters, MivContext::context()->sizeDisplayFormat(), true); }));
    EXPECT_EQ(labelText("extraInfo"), row("sub")->shortInfo()) << "the focused folder's line shows its new size";
}

TEST_F(MivPanelFooterTest, CalculatingOneFolderAgainKeepsTheOthersSizes)
{
    m_panel->calculateAllFoldersSizes();
    ASSERT_TRUE(waitUntil([&] { return sizeKnown("sub") && sizeKnown("other"); }));
    ASSERT_TRUE(waitUntil([&] { return m_panel->total().counters().foldersSize == 157; }));
    EXPECT_EQ(m_panel->total().counters().folders, 2);
    EXPECT_EQ(m_panel->total().totalSize(), 167);

    // The folder grows; calculating it alone counts it anew and leaves the
    // other folder's size in the sum.
    makeFile("top/sub/w", 3);
    focus("sub");
    m_panel->calculateFolderSize();
    ASSERT_TRUE(waitUntil([&] { return sizeKnown("sub") && row("sub")->size() == 153; }));
    EXPECT_TRUE(waitUntil([&] { return m_panel->total().counters().foldersSize == 160; }))
        << m_panel->total().counters().foldersSize;
    EXPECT_EQ(m_panel->total().counters().selectedFoldersSize, 0);
}

TEST_F(MivPanelFooterTest, APostedPlaceOpensInThePanel)
{
    const MivFileDataPtr place = item(path("top/other"));
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesTableOpenFileForContextNotification),
                                             m_panel.get(), {{QStringLiteral("ctx"), QVariant::fromValue(place)}});
    EXPECT_TRUE(waitUntil([&] { return m_panel->context() && m_panel->context()->sourcePath() == path("top/other"); }));
    EXPECT_TRUE(waitUntil([&] { return rowNames().contains(QStringLiteral("z")); }));
    // Another panel's notice is not this panel's.
    plat::NotificationBus::defaultBus().post(QString::fromLatin1(ksFilesTableOpenFileForContextNotification), this,
                                             {{QStringLiteral("ctx"), QVariant::fromValue(item(path("top")))}});
    flushMainThread();
    EXPECT_TRUE(waitForOpenings());
    EXPECT_EQ(m_panel->context()->sourcePath(), path("top/other"));
}

// In-place rename in the shown list view.
class MivPanelRenameTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        makeFolder("top/a.b");
        for (const char* name : {"report.final.PDF", "noext", ".profile", "archive.tar.gz", "v1.2.3", "a.txt", "b.txt"})
            makeFile(QStringLiteral("top/") + QString::fromLatin1(name));
        m_entry->setShowHidden(true);
        // Return on a row opens it: a commit must never reach the row.
        MivFilesViewController::setFileOpener([this](const MivFileDataPtr&) {
            ++m_openings;
            return true;
        });
        ASSERT_TRUE(list(item(path("top"))));
        m_table = showFocusedTable();
        ASSERT_TRUE(m_table);
        QObject::connect(m_panel.get(), &MivFilesViewController::renameFinished, m_panel.get(),
                [this](const MivFileDataPtr&, bool renamed) { m_results.append(renamed); });
    }
    void TearDown() override
    {
        m_table->abortEditing();
        EXPECT_TRUE(waitForOpenings());
        EXPECT_EQ(m_openings.load(), 0) << "a Return that ended an edit opened the row";
        MivFilesViewController::setFileOpener({});
        PanelTest::TearDown();
    }

    // Edits the focused row's name, types the text and commits; the result
    // of the commit.
    bool commitName(const QString& name, const QString& text)
    {
        focus(name);
        m_panel->editCurrentFileName();
        MivEditTextField* editor = m_table->currentEditor();
        EXPECT_TRUE(editor);
        if (!editor)
            return false;
        editor->setText(text);
        const qsizetype before = m_results.size();
        QTest::keyClick(editor, Qt::Key_Return);
        EXPECT_TRUE(waitUntil([&] { return m_results.size() > before; }));
        return m_results.size() > before && m_results.last();
    }
    QStringList entries() const
    {
        return QDir(path("top")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }

    MivFilesTableView* m_table = nullptr;
    QList<bool> m_results;
    std::atomic<int> m_openings{0};
};

TEST_F(MivPanelRenameTest, TheEditorSelectsTheBaseName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"report.final.PDF", "report.final"},
        {"noext", "noext"},
        {".profile", ".profile"},  // a leading dot starts no extension
        {"a.b", "a.b"},            // a folder has no extension
        {"archive.tar.gz", "archive.tar"},
        {"v1.2.3", "v1.2"},
    };
    for (const auto& [name, selected] : cases) {
        SCOPED_TRACE(name);
        focus(QString::fromLatin1(name));
        m_panel->editCurrentFileName();
        MivEditTextField* editor = m_table->currentEditor();
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->text(), QString::fromLatin1(name));
        EXPECT_EQ(editor->selectionStart(), 0);
        EXPECT_EQ(editor->selectedText(), QString::fromLatin1(selected));
        m_table->abortEditing();
    }
    // The ".." row opens no editor.
    focusRow(0);
    m_panel->editCurrentFileName();
    EXPECT_FALSE(m_table->currentEditor());
}

TEST_F(MivPanelRenameTest, ACommitRenamesAndTheRenamedRowKeepsTheFocus)
{
    EXPECT_TRUE(commitName(QStringLiteral("noext"), QStringLiteral("zz.txt")));
    EXPECT_TRUE(QFileInfo::exists(path("top/zz.txt")));
    EXPECT_FALSE(QFileInfo::exists(path("top/noext")));
    EXPECT_TRUE(waitUntil([&] {
        const MivFileDataPtr focused = m_panel->arrayController()->selectedObject();
        return rowNames().contains(QStringLiteral("zz.txt")) && focused && focused->name() == QStringLiteral("zz.txt");
    }));
    EXPECT_FALSE(rowNames().contains(QStringLiteral("noext")));
    EXPECT_TRUE(presented().isEmpty());
}

TEST_F(MivPanelRenameTest, ABadOrUnchangedNameChangesNothing)
{
    const QStringList before = entries();
    EXPECT_FALSE(commitName(QStringLiteral("a.txt"), QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return presented().size() == 1; }));
    EXPECT_EQ(presented().first().code(), -32);
    EXPECT_FALSE(commitName(QStringLiteral("a.txt"), QStringLiteral("a.txt")));
    EXPECT_EQ(presented().size(), 1) << "an unchanged name is no failure";
    EXPECT_EQ(entries(), before);
    EXPECT_TRUE(rowNames().contains(QStringLiteral("a.txt")));
    EXPECT_EQ(row("a.txt")->sourcePath(), path("top/a.txt"));
}

TEST_F(MivPanelRenameTest, SeveralMarkedItemsOpenTheMultiRenameDialog)
{
    focus("a.txt");
    m_panel->selectAndCountSize();
    focus("b.txt");
    m_panel->selectAndCountSize();
    m_panel->renameSelection();
    EXPECT_FALSE(m_table->currentEditor());
    MivMultiRenameWindowController* dialog = m_panel->multiRenameController();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->records().size(), 2);
    EXPECT_TRUE(m_panel->refreshLocked());
    dialog->cancelAction();
    ASSERT_TRUE(waitUntil([&] { return !m_panel->multiRenameController(); }));
    EXPECT_FALSE(m_panel->refreshLocked());
}

} // namespace
