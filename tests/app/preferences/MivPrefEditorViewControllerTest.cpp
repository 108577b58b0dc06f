#include "support/QtPrinters.h"
#include "support/WaitUntil.h"
#include "support/widgets/PresetAlertResponder.h"

#include "FileData/MivFileDataHelpers.h"
#include "app/editor/MivEncodingComboCell.h"
#include "app/editor/MivEncodingWindowController.h"
#include "app/editor/MivFileContentController.h"
#include "app/preferences/MivExtEditorsModel.h"
#include "app/preferences/MivPrefEditorViewController.h"
#include "app/settings/MivContext.h"
#include "app/window/MivFileOpenController.h"
#include "platform/NotificationBus.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>

namespace {

QVariantMap row(const QString& exts, const QString& app, qint64 view = 1, qint64 edit = 1)
{
    return {{QStringLiteral("exts"), exts},
            {QStringLiteral("appPath"), app},
            {QStringLiteral("viewEnabled"), view},
            {QStringLiteral("editEnabled"), edit}};
}

class EditorPane : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MivContext::resetForTesting();
        MivContext::initialize();
        context = MivContext::context();
        ASSERT_TRUE(context);
        // The open panel answers what the test queued; none queued counts
        // as Cancel.
        MivPrefEditorViewController::setAppFileChooser(
            [this](QWidget*, const QString& start, std::function<void(const QString&)> done) {
                starts << start;
                done(chosen.empty() ? QString() : chosen.front());
                if (!chosen.empty())
                    chosen.pop_front();
            });
    }
    void TearDown() override
    {
        pane.reset();
        MivPrefEditorViewController::setAppFileChooser(nullptr);
        context.reset();
        MivContext::resetForTesting();
        MivFileDataHelpers::registerFileDataPropertiesProvider(nullptr);
        MivFileDataHelpers::registerFileDataGuiHandler(nullptr);
    }

    MivPrefEditorViewController& makePane()
    {
        pane = std::make_unique<MivPrefEditorViewController>();
        return *pane;
    }
    template <class T>
    T* control(const char* name)
    {
        T* found = pane->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    void selectRows(const QList<int>& rows)
    {
        QTableView* table = pane->dataTable();
        table->clearSelection();
        for (const int r : rows)
            table->selectionModel()->select(pane->extTableModel()->index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QStringList storedApps() const
    {
        QStringList out;
        for (const QVariant& each : context->extEditors().toList())
            out << each.toMap().value(QStringLiteral("appPath")).toString();
        return out;
    }
    QString lookup(const char* extension, bool edit) const
    {
        return MivFileOpenController::applicationForExtension(context->extEditors(), QString::fromLatin1(extension),
                                                              edit);
    }
    // Picks the pop-up's item for the encoding as the user would.
    static void pick(MivEncodingComboCell* cell, quint64 encoding)
    {
        const int index = cell->findData(QVariant::fromValue(encoding));
        ASSERT_GE(index, 0) << encoding;
        cell->setCurrentIndex(index);
        Q_EMIT cell->activated(index);
    }

    std::shared_ptr<MivContext> context;
    std::unique_ptr<MivPrefEditorViewController> pane;
    std::deque<QString> chosen;
    QStringList starts;
};

// The general viewer and editor: each box and field shows its setting, a
// click stores the box as 0 or 1, a chosen program is stored and shown, and
// a cancelled panel changes nothing.
TEST_F(EditorPane, TheGeneralProgramsShowAndStoreTheirSettings)
{
    context->setExtViewOption(1);
    context->setExtViewPath(QStringLiteral("/usr/bin/less"));
    context->setExtEditorPath(QStringLiteral("/usr/bin/vi"));
    makePane();
    EXPECT_EQ(pane->viewIdentifier(), QStringLiteral("MivPrefEditorViewController"));
    EXPECT_EQ(pane->toolbarItemLabel(), QStringLiteral("Editor"));
    auto* viewBox = control<QCheckBox>("extViewOptionButton");
    auto* editBox = control<QCheckBox>("extEditorOptionButton");
    EXPECT_TRUE(viewBox->isChecked());
    EXPECT_FALSE(editBox->isChecked());
    EXPECT_EQ(control<QLineEdit>("extViewField")->text(), QStringLiteral("/usr/bin/less"));
    EXPECT_EQ(control<QLineEdit>("extEditorField")->text(), QStringLiteral("/usr/bin/vi"));

    editBox->click();
    viewBox->click();
    EXPECT_EQ(context->extEditorOption(), 1);
    EXPECT_EQ(context->extViewOption(), 0);

    // Cancelled: nothing changes. The panel starts at the program shown.
    control<QPushButton>("extEditorButton")->click();
    EXPECT_EQ(starts, QStringList{QStringLiteral("/usr/bin/vi")});
    EXPECT_EQ(context->extEditorPath(), QStringLiteral("/usr/bin/vi"));
    chosen = {QStringLiteral("/usr/share/applications/editor.desktop"), QStringLiteral("/opt/viewer")};
    control<QPushButton>("extEditorButton")->click();
    control<QPushButton>("extViewButton")->click();
    EXPECT_EQ(context->extEditorPath(), QStringLiteral("/usr/share/applications/editor.desktop"));
    EXPECT_EQ(control<QLineEdit>("extEditorField")->text(), QStringLiteral("/usr/share/applications/editor.desktop"));
    EXPECT_EQ(context->extViewPath(), QStringLiteral("/opt/viewer"));
    EXPECT_EQ(control<QLineEdit>("extViewField")->text(), QStringLiteral("/opt/viewer"));
}

// The size above which editing asks first: shown in MiB from the setting
// (the viewer's paged size when unset), and stored as it is changed.
TEST_F(EditorPane, TheSizeThatEditingAsksAboveShowsAndStoresItsSetting)
{
    makePane();
    auto* size = control<QSpinBox>("largeFileEditSize");
    ASSERT_TRUE(size);
    EXPECT_EQ(size->value(), MivFileContentController::kPagedViewBytesDefault / (1024 * 1024));
    size->setValue(250);
    EXPECT_EQ(context->largeFileEditSize(), 250);
    EXPECT_EQ(MivFileContentController::largeFileEditBytes(), 250LL * 1024 * 1024);

    context->setLargeFileEditSize(3);
    makePane();
    EXPECT_EQ(control<QSpinBox>("largeFileEditSize")->value(), 3);
}

// Rows made and edited in the pane, as the view and edit commands then look
// them up: a new row serves no extension until some are typed, the list is
// split at commas only, case does not count, the upper row wins for each
// command on its own, and each edit is stored at once.
TEST_F(EditorPane, RowsEditedInTheTableDecideWhichProgramOpensAFile)
{
    // A row the pane does not show all of keeps what it does not show.
    QVariantMap kept = row(QStringLiteral("log"), QStringLiteral("/opt/logs"));
    kept.insert(QStringLiteral("note"), QStringLiteral("kept"));
    context->setExtEditors(QVariantList{kept});
    makePane();
    MivExtEditorsModel* model = pane->extTableModel();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_FALSE(control<QPushButton>("deleteExtButton")->isEnabled());

    control<QPushButton>("addExtButton")->click();
    EXPECT_EQ(model->rowCount(), 1) << "a cancelled panel adds no row";
    EXPECT_EQ(starts, QStringList{QString()});
    chosen = {QStringLiteral("/opt/first"), QStringLiteral("/opt/second")};
    control<QPushButton>("addExtButton")->click();
    control<QPushButton>("addExtButton")->click();
    EXPECT_EQ(storedApps(),
              (QStringList{QStringLiteral("/opt/logs"), QStringLiteral("/opt/first"), QStringLiteral("/opt/second")}));
    EXPECT_EQ(context->extEditors().toList().at(1).toMap(), row(QString(), QStringLiteral("/opt/first")));
    for (const char* extension : {"txt", ""})
        EXPECT_EQ(lookup(extension, true), QString()) << "a new row serves no file: " << extension;

    const auto type = [&](int r, const char* exts) {
        ASSERT_TRUE(model->setData(model->index(r, MivExtEditorsModel::ExtensionsColumn), QString::fromLatin1(exts),
                                   Qt::EditRole));
    };
    const auto check = [&](int r, int column, bool on) {
        ASSERT_TRUE(model->setData(model->index(r, column), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
    };
    type(0, "log,txt");
    type(1, "txt,md");
    type(2, "TXT, md");
    EXPECT_EQ(context->extEditors().toList().at(0).toMap().value(QStringLiteral("note")), QStringLiteral("kept"));
    check(0, MivExtEditorsModel::ViewColumn, false);
    EXPECT_EQ(context->extEditors().toList().at(0).toMap().value(QStringLiteral("viewEnabled")), qint64(0));

    struct Case
    {
        const char* extension;
        bool edit;
        const char* app;
    };
    const Case cases[] = {
        {"txt", true, "/opt/logs"},   // the upper row
        {"txt", false, "/opt/first"}, // the upper row does not view
        {"TXT", false, "/opt/first"}, {"md", true, "/opt/first"},   {"log", false, ""},
        {"log", true, "/opt/logs"},   {" md", true, "/opt/second"}, // the blank belongs to the extension
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.extension << (c.edit ? " edit" : " view"));
        EXPECT_EQ(lookup(c.extension, c.edit), QString::fromLatin1(c.app));
    }

    // The program of a row is chosen, starting at the row's own, never typed.
    EXPECT_FALSE(model->flags(model->index(1, MivExtEditorsModel::ApplicationColumn)) & Qt::ItemIsEditable);
    pane->chooseApplicationForRow(1);
    EXPECT_EQ(starts.constLast(), QStringLiteral("/opt/first"));
    EXPECT_EQ(storedApps().at(1), QStringLiteral("/opt/first")) << "cancelled";
    chosen = {QStringLiteral("/opt/other")};
    pane->chooseApplicationForRow(1);
    EXPECT_EQ(lookup("md", false), QStringLiteral("/opt/other"));

    selectRows({0, 2});
    auto* remove = control<QPushButton>("deleteExtButton");
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    EXPECT_EQ(storedApps(), QStringList{QStringLiteral("/opt/other")});
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(lookup("txt", true), QStringLiteral("/opt/other"));
}

// A drop between rows moves the first dragged row above the row dropped on
// (the row count: to the end) and stores the order; a drop onto a row, or of
// data no drag of this table made, is refused.
TEST_F(EditorPane, DragsMoveTheFirstDraggedRowBetweenRows)
{
    struct Case
    {
        QList<int> dragged;
        int dropRow;
        const char* order;
    };
    const Case cases[] = {
        {{0}, 2, "BACD"}, {{3}, 0, "DABC"}, {{1}, 4, "ACDB"}, {{1, 3}, 0, "BACD"}, // only the first dragged row moves
        {{2}, 2, "ABCD"}, {{2}, 3, "ABCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dragged.first() << " -> " << c.dropRow);
        context->setExtEditors(
            QVariantList{row(QStringLiteral("a"), QStringLiteral("A")), row(QStringLiteral("b"), QStringLiteral("B")),
                         row(QStringLiteral("c"), QStringLiteral("C")), row(QStringLiteral("d"), QStringLiteral("D"))});
        makePane();
        MivExtEditorsModel* model = pane->extTableModel();
        QModelIndexList indexes;
        for (const int r : c.dragged)
            for (int column = 0; column < MivExtEditorsModel::ColumnCount; ++column)
                indexes << model->index(r, column);
        std::unique_ptr<QMimeData> data(model->mimeData(indexes));
        ASSERT_TRUE(data);
        EXPECT_FALSE(model->canDropMimeData(data.get(), Qt::CopyAction, -1, -1, model->index(1, 0)));
        EXPECT_FALSE(model->dropMimeData(data.get(), Qt::CopyAction, -1, -1, model->index(1, 0)));
        EXPECT_EQ(storedApps().join(QString()), QStringLiteral("ABCD"));
        model->dropMimeData(data.get(), Qt::CopyAction, c.dropRow, 0, QModelIndex());
        EXPECT_EQ(storedApps().join(QString()), QString::fromLatin1(c.order));
        EXPECT_EQ(model->rows(), context->extEditors().toList());

        QMimeData foreign;
        foreign.setData(MivExtEditorsModel::kRowsMimeType, "0");
        EXPECT_FALSE(model->dropMimeData(&foreign, Qt::CopyAction, 3, 0, QModelIndex()));
    }
}

// The editor font is built at the stored size (11 without one); the preview
// shows it at no less than 8 and no more than 13 points, and in the menu
// font when no installed font has the stored name.
TEST_F(EditorPane, TheFontPreviewClampsTheSizeAndTheFontPanelStoresItsChoice)
{
    const QString family = QFontDatabase::families().value(0);
    ASSERT_FALSE(family.isEmpty()) << "no installed font";
    const QString menuFamily = QApplication::font("QMenu").family();
    struct Case
    {
        QString name;
        QVariant size;
        std::optional<double> fontSize;
        double previewSize;
        QString previewFamily;
        QString text;
    };
    const Case cases[] = {
        {family, 40.0, 40.0, 13, family, family + QStringLiteral(" - 40.0")},
        {family, qint64(6), 6.0, 8, family, family + QStringLiteral(" - 6.0")},
        {family, QVariant(), 11.0, 11, family, family + QStringLiteral(" - 11.0")},
        {QStringLiteral("No Such Font Family"), 20.0, std::nullopt, 13, menuFamily,
         QStringLiteral("No Such Font Family - 20.0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name.toStdString() << " " << c.size.toString().toStdString());
        context->setEditorFontName(c.name);
        context->setEditorFontSize(c.size);
        makePane();
        ASSERT_EQ(pane->editorFont().has_value(), c.fontSize.has_value());
        if (c.fontSize) {
            EXPECT_EQ(pane->editorFont()->pointSizeF(), *c.fontSize);
            EXPECT_EQ(pane->editorFont()->family(), family);
        }
        auto* preview = control<QLineEdit>("fontPreview");
        EXPECT_EQ(preview->font().pointSizeF(), c.previewSize);
        EXPECT_EQ(preview->font().family(), c.previewFamily);
        EXPECT_EQ(preview->text(), c.text);
    }

    control<QPushButton>("fontButton")->click();
    QFontDialog* panel = pane->fontPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    QFont picked(family);
    picked.setPointSizeF(17);
    panel->setCurrentFont(picked);
    panel->accept();
    EXPECT_EQ(context->editorFontName(), family);
    EXPECT_EQ(context->editorFontSize(), QVariant(17.0));
    EXPECT_EQ(pane->editorFont()->pointSizeF(), 17.0);
    EXPECT_EQ(control<QLineEdit>("fontPreview")->font().pointSizeF(), 13.0);
}

// Each pop-up stores its own setting when an encoding is picked. "Other ..."
// opens the chooser for this pane's pop-ups only; its answer is shown in the
// pop-up and stored only when picked again from it.
TEST_F(EditorPane, AnEncodingFromTheChooserIsStoredOnlyWhenPickedAgain)
{
    mivtest::PresetAlertResponder alerts;
    context->setNewFileEncoding(8); // Shift_JIS, not among the listed encodings
    makePane();
    auto* created = control<MivEncodingComboCell>("createdFileEncoding");
    auto* cannotGuess = control<MivEncodingComboCell>("cannotGuessEncoding");
    EXPECT_EQ(created->selectedEncoding(), 8u);
    EXPECT_EQ(cannotGuess->selectedEncoding(), context->cannotGuessEncoding());
    for (MivEncodingComboCell* cell : {created, cannotGuess})
        EXPECT_FALSE(cell->checkDefault()) << "no \"(Undefined)\" entry";

    pick(created, 30);
    EXPECT_EQ(context->newFileEncoding(), 30u);
    pick(cannotGuess, 4);
    EXPECT_EQ(context->cannotGuessEncoding(), 4u);
    EXPECT_EQ(context->newFileEncoding(), 30u);

    // Another window's pop-up is its owner's to answer.
    MivEncodingComboCell foreign;
    foreign.showCustomizationPanel();
    EXPECT_TRUE(alerts.seen().empty());
    alerts.reject();
    cannotGuess->showCustomizationPanel();
    ASSERT_EQ(alerts.seen().size(), 1u);
    EXPECT_TRUE(mivtest::waitUntil([&] { return !pane->encodingChooser()->window()->isVisible(); }));

    pane->didEncodingSelected({{QStringLiteral("Value"), QVariant::fromValue(quint64(8))},
                               {QStringLiteral("Name"), QStringLiteral("Japanese (Shift JIS)")}},
                              cannotGuess);
    EXPECT_EQ(cannotGuess->selectedEncoding(), 8u);
    EXPECT_FALSE(cannotGuess->checkDefault());
    EXPECT_EQ(context->cannotGuessEncoding(), 4u) << "shown, not stored";
    EXPECT_EQ(created->selectedEncoding(), 30u);
    // "Other ..." itself stores nothing.
    alerts.reject();
    const int other = cannotGuess->count() - 1;
    Q_EMIT cannotGuess->activated(other);
    EXPECT_EQ(context->cannotGuessEncoding(), 4u);
    EXPECT_TRUE(mivtest::waitUntil([&] { return !pane->encodingChooser()->window()->isVisible(); }));
    pick(cannotGuess, 8);
    EXPECT_EQ(context->cannotGuessEncoding(), 8u);
}

} // namespace
