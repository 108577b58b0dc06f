/*
 * Gives the table tests a panel that writes down what is asked of it, and helpers to fill a table
 * from a real folder. The usual path is makeFixture() to create the folder, listFolder() to read
 * it and showItems() to hand the items to the model and wait for it. The panel plays three
 * interfaces at once and keeps one log for them, so a test can compare the order of calls across
 * all three.
 */
#pragma once

#include "FileData/Local/MivLocalFileData.h"
#include "FileData/MivListFilesParams.h"
#include "app/files-table/IMivFilesTableColumnsHost.h"
#include "app/files-table/IMivFilesTableViewDelegate.h"
#include "app/files-table/MivEditTextField.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/panel/IFilesViewDataSource.h"
#include "app/panel/MivFilesTableDataController.h"
#include "app/settings/MivContext.h"
#include "app/views/MivIconRenderer.h"
#include "platform/Error.h"
#include "platform/Path.h"
#include "support/TestEnvironment.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tabletest {

// The panel's side of a list view, recording what the view asks of it.
class RecordingPanel : public IFilesViewDataSource, public IMivFilesTableViewDelegate, public IMivFilesTableColumnsHost
{
public:
    // IFilesViewDataSource
    void selectAll() override { log << QStringLiteral("selectAll"); }
    void selectNone() override {}
    void invertSelection() override {}
    void selectByExtension() override {}
    void selectGroup() override {}
    void unselectGroup() override {}
    void processPaste() override { log << QStringLiteral("paste"); }
    void processCopy() override { log << QStringLiteral("copy"); }
    void flagsChanged(QWidget*, QKeyEvent* event) override
    {
        // Any event that is not a key press is logged as "up".
        log << QStringLiteral("flags:%1").arg(event->type() == QEvent::KeyPress ? "down" : "up");
    }
    bool processKeyDown(QWidget*, QKeyEvent* event) override
    {
        log << QStringLiteral("key:%1").arg(event->key());
        // Answers false for the keys a test has put in consumedKeys and true for others. The key
        // is logged in both cases, as the decimal value of its Qt key code.
        return !consumedKeys.contains(event->key());
    }
    void processInsertKey(QWidget*) override { log << QStringLiteral("tab"); }
    bool processValidateMenuItem(QWidget*, const QAction*) override { return true; }
    void processControlKey(const QString& key, const QVariantMap& data) override
    {
        // The row is added only when the data has one: a key "k" with row 3 is logged as "k:3",
        // without a row as "k".
        log << key + (data.contains(QStringLiteral("row")) ? QStringLiteral(":%1").arg(data.value("row").toInt()) : QString());
    }

    // IMivFilesTableViewDelegate
    void redisplayPathBar() override { log << QStringLiteral("redisplayPathBar"); }
    // Counted and not logged, so selection changes do not get in the way of tests that compare the
    // whole log.
    void tableViewSelectionDidChange(MivFilesTableView*) override { ++selectionChanges; }
    bool shouldEditTableColumn(MivFilesTableView*, const QString& columnId, int row) override
    {
        log << QStringLiteral("shouldEdit:%1:%2").arg(columnId).arg(row);
        return true;
    }
    void prepareEditor(MivEditTextField* editor, int row) override
    {
        log << QStringLiteral("prepareEditor:%1").arg(row);
        // A fixed text, so a test knows what the editor holds before anything is typed.
        editor->setText(QStringLiteral("edited"));
    }
    void setObjectValue(const QString& value, int row) override
    {
        log << QStringLiteral("setObjectValue:%1:%2").arg(value).arg(row);
    }

    // IMivFilesTableColumnsHost
    const void* tabContainer() const override { return hasContainer ? &container : nullptr; }
    bool inSynchronization() const override { return synchronizing; }
    void updateColumnBindings() override { log << QStringLiteral("updateColumnBindings"); }
    void resolveHiddenColumnsForLoading() override { log << QStringLiteral("resolveHidden"); }
    void reloadPanel() override { log << QStringLiteral("reloadPanel"); }
    void refreshPanel() override { log << QStringLiteral("refreshPanel"); }
    bool isActivePanel() const override { return active; }
    void sortCriterionUpdated(const std::optional<plat::SortCriterion>& d) override
    {
        // Without a criterion the entry ends at the colon.
        log << QStringLiteral("sortCriterionUpdated:%1").arg(d ? d->key : QString());
    }

    QStringList log;
    QList<int> consumedKeys;
    int selectionChanges = 0;
    // Only the address matters: it is the identity handed out by tabContainer(), and tests observe
    // notifications for that same address. With hasContainer false the panel hands out null
    // instead.
    int container = 0;
    bool hasContainer = true;
    bool synchronizing = false;
    bool active = true;
};

// Lists a real folder the way a panel's listing does.
inline QList<MivFileDataPtr> listFolder(const QString& path)
{
    const auto folder = MivUrlFileData::createWithURL<MivLocalFileData>(plat::Path::toFileQUrl(path), true);
    QList<MivFileDataPtr> items;
    plat::Error error;
    MivListFilesParams params(std::nullopt, false);
    folder->listElementsToArray(items, params, {}, &error);
    return items;
}

// Returns void because the ASSERT macros need that. A failure therefore leaves this function only,
// and the caller goes on. The file is closed, and its content flushed, when the QFile goes out of
// scope.
inline void writeFile(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(QByteArray(size, 'x'));
}

// A folder of `folders` sub-folders and `files` files ("file-000.txt", …).
inline void makeFixture(const QString& root, int folders, int files)
{
    // Numbers are padded with zeros, to two digits here and three for the files, so order by name
    // is also order by number.
    for (int i = 0; i < folders; ++i)
        ASSERT_TRUE(QDir(root).mkdir(QStringLiteral("folder-%1").arg(i, 2, 10, QLatin1Char('0'))));
    // Sizes grow with the number: file-000.txt is empty and file-002.txt has 200 bytes, so each
    // file has a size of its own.
    for (int i = 0; i < files; ++i)
        writeFile(QDir(root).filePath(QStringLiteral("file-%1.txt").arg(i, 3, 10, QLatin1Char('0'))), i * 100);
}

// Shows the items and waits until the model has them on screen.
inline void showItems(MivFilesTableDataController& model, const QList<MivFileDataPtr>& items)
{
    model.setFiles(items);
    // The row count alone is not enough: after an earlier list of the same length it would be
    // right at once, while the new arrangement is still pending.
    ASSERT_TRUE(mivtest::waitUntil([&] { return model.rowCount() == items.size() && !model.hasPendingArrangement(); }));
}

} // namespace tabletest
