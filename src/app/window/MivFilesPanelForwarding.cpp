/*
 * Carries an action's name to the data source of a file view. Resolving accepts the table and the
 * thumbnail view; forward looks the action up in two tables, one of direct method calls and one of
 * control keys, and reports whether it was handed over.
 */
#include "app/window/MivFilesPanelForwarding.h"

#include "FileData/MivFileData.h"
#include "app/files-table/MivFilesTableView.h"
#include "app/panel/IFilesViewDataSource.h"
#include "app/panel/MivFilesTableControlKeys.h"
#include "app/thumbnails/MivImageBrowserView.h"
#include "platform/Log.h"

#include <QApplication>
#include <QHash>

IFilesViewDataSource* MivFilesPanelForwarding::resolveDataSource(const QWidget* view)
{
    if (const auto* table = qobject_cast<const MivFilesTableView*>(view))
        return table->viewDataSource();
    if (const auto* grid = qobject_cast<const MivImageBrowserView*>(view))
        return grid->viewDataSource();
    return nullptr;
}

bool MivFilesPanelForwarding::forward(const QString& action, QWidget* view)
{
    using Command = void (IFilesViewDataSource::*)();
    static const QHash<QString, Command> commands = {
        {QStringLiteral("selectAll:"), &IFilesViewDataSource::selectAll},
        {QStringLiteral("selectNone:"), &IFilesViewDataSource::selectNone},
        {QStringLiteral("invertSelection:"), &IFilesViewDataSource::invertSelection},
        {QStringLiteral("selectByExtension:"), &IFilesViewDataSource::selectByExtension},
        {QStringLiteral("selectGroup:"), &IFilesViewDataSource::selectGroup},
        {QStringLiteral("unselectGroup:"), &IFilesViewDataSource::unselectGroup},
    };
    // Commands the panel carries out as the control key of its own key.
    static const QHash<QString, const char*> controlKeys = {
        {QStringLiteral("goInsideArchive:"), FilesTableControlKeyInside},
    };
    const auto command = commands.constFind(action);
    const auto controlKey = controlKeys.constFind(action);
    // Checked before a view is resolved, so an unknown action is turned down whatever has the
    // focus.
    if (command == commands.cend() && controlKey == controlKeys.cend())
        return false;
    // Without a view the focused widget is asked; if there is none, or it is another kind of
    // widget, the source is null and the action stays unhandled.
    IFilesViewDataSource* source = resolveDataSource(view ? view : QApplication::focusWidget());
    if (!source)
        return false;
    // Must come before the call through command, which for such an action is the end iterator and
    // must not be dereferenced.
    if (controlKey != controlKeys.cend()) {
        source->processControlKey(QString::fromLatin1(*controlKey), {});
        return true;
    }
    if (action == QLatin1String("selectGroup:") || action == QLatin1String("unselectGroup:"))
        MIV_LOG_DEBUG(QStringLiteral("%1 -> %2").arg(QString::number(quintptr(source), 16), action));
    (source->*(*command))();
    return true;
}
