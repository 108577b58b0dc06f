/*
 * Registers a callback with the desktop opener that, given a path, asks the context's archive
 * plug-ins in turn whether they recognise the file and words a hint for the first that does.
 */
#include "app/menu/MivGoInsideHint.h"

#include "FileData/Local/MivDesktopOpener.h"
#include "FileData/MivFileData.h"
#include "FileData/MivFileDataManager.h"
#include "app/archives/IMivArchivePlugin.h"
#include "app/settings/MivContext.h"

#include <QCoreApplication>

void MivGoInsideHint::install(const QString& keyText)
{
    // The lambda holds its own copy of keyText, so a changed key shows up only after another
    // install.
    MivDesktopOpener::setUnopenedHint([keyText](const QString& path) { return textFor(path, keyText); });
}

void MivGoInsideHint::uninstall() { MivDesktopOpener::setUnopenedHint({}); }

QString MivGoInsideHint::textFor(const QString& path, const QString& keyText)
{
    const auto context = MivContext::context();
    if (!context || path.isEmpty())
        return QString();
    const MivFileDataPtr item = MivFileDataManager::makeFreshInstanceForString(path, true);
    if (!item || !item->exists() || item->folder())
        return QString();
    for (const auto& plugin : context->plugins()) {
        const auto archive = std::dynamic_pointer_cast<IMivArchivePlugin>(plugin);
        if (!archive || !archive->realCheck(item))
            continue;
        // A keyText of Ctrl+Return gives "Go Inside Archive (Ctrl+Return)", which then fills %1 of
        // the sentence below.
        const QString command =
            keyText.isEmpty() ? QCoreApplication::translate("MivGoInsideHint", "Go Inside Archive")
                              : QCoreApplication::translate("MivGoInsideHint", "Go Inside Archive (%1)").arg(keyText);
        return QCoreApplication::translate("MivGoInsideHint",
                                           "It is an archive: %1 in the Commands menu opens it as a folder.")
            .arg(command);
    }
    return QString();
}
