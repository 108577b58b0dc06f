/*
 * Builds the context-menu entries of a network place and carries out what they start: logging in
 * as another user, editing, removing and renaming. Editing and removing are handed to the parent
 * when that is the Network root, which owns the list of saved places. Logging in again moves to a
 * worker, since it waits for the user and the server, and comes back to the GUI thread to reload
 * the views. Renaming changes the service record, then refreshes the place, its parent's view and
 * the saved list in that order.
 */
#include "FileData/NetFileData/MivNetworkFileData.h"

#include "FileData/Extensions/UrlParameters.h"
#include "FileData/MivExec.h"
#include "FileData/MivRemoteFileData.h"
#include "FileData/RootFileData/MivNetworkRootData.h"
#include "platform/ConcurrentQueue.h"
#include "platform/Log.h"

#include <QCoreApplication>

// The place's context-menu entries and the user's own name for it.

namespace {

QString tr(const char* text) { return QCoreApplication::translate("MivNetworkFileData", text); }

} // namespace

void MivNetworkFileData::contextMenu(MivMenuEntries& menu)
{
    // Weak: a menu may outlive the listing that showed the place.
    const std::weak_ptr<MivNetworkFileData> weak = std::static_pointer_cast<MivNetworkFileData>(selfPtr());
    const auto entry = [&menu, weak](const char* title, void (MivNetworkFileData::*action)()) {
        MivMenuEntry made;
        made.title = tr(title);
        // The lock holds the place alive while its action runs; once the place is gone, the entry
        // does nothing.
        made.action = [weak, action] {
            if (const auto place = weak.lock())
                (place.get()->*action)();
        };
        menu.append(made);
    };
    entry("Connect as ...", &MivNetworkFileData::connectAs);
    entry("Modify Connection ...", &MivNetworkFileData::modifyItem);
    entry("Remove", &MivNetworkFileData::removeItem);
}

void MivNetworkFileData::connectAs()
{
    // The worker and the later GUI task both hold this strong pointer, so the place outlives its
    // removal from a list meanwhile.
    const auto self = std::static_pointer_cast<MivNetworkFileData>(selfPtr());
    if (!self)
        return;
    // The prompt and the log-in wait; the GUI thread only starts them and
    // shows the outcome.
    plat::ConcurrentQueue::global(plat::Qos::UserInitiated)->async([self] {
        const auto currentRoot = self->root();
        const QUrl url = currentRoot ? currentRoot->fileURL() : QUrl();
        const auto answer = self->askCredentials(url.userName(QUrl::FullyDecoded),
                                                 UrlParameters::passwordByReplacingPercentEscapes(url));
        // Cancelling returns before anything is touched, so an open connection and its credentials
        // stay as they were.
        if (!answer)
            return;
        // An open connection would stay logged in as the old user, and the
        // new credentials would be reported as taken without being tried.
        self->dropConnection();
        self->takeCredentials(*answer);
        // The result is not needed: the views reload whether or not the place opened.
        self->doOpen();
        MivExec::runAsyncOnMainThread([self] {
            self->refreshContextView(nullptr);
            if (const MivFileDataPtr parent = self->parent())
                parent->refreshContextView(nullptr);
        });
    });
}

void MivNetworkFileData::modifyItem()
{
    if (const auto networkRoot = std::dynamic_pointer_cast<MivNetworkRootData>(parent()))
        networkRoot->modifyNetworkFile(std::static_pointer_cast<MivNetworkFileData>(selfPtr()));
}

void MivNetworkFileData::removeItem()
{
    if (const auto networkRoot = std::dynamic_pointer_cast<MivNetworkRootData>(parent()))
        networkRoot->removeNetworkFile(std::static_pointer_cast<MivNetworkFileData>(selfPtr()));
    // Runs for a place under any parent. The close is queued with its own reference to the place,
    // so leaving the list first does not destroy it too early.
    close();
}

plat::Error MivNetworkFileData::remove()
{
    removeItem();
    return plat::Error();
}

bool MivNetworkFileData::deletable() const
{
    return std::dynamic_pointer_cast<MivNetworkRootData>(parent()) != nullptr;
}

QString MivNetworkFileData::originalNameForRename() const
{
    const MivServiceDataPtr record = serviceData();
    const QString shown = record ? record->displayName() : QString();
    // A record without a display name gives an empty, non-null string, so the rename starts blank
    // instead of with the composed label.
    return shown.isNull() ? QStringLiteral("") : shown;
}

bool MivNetworkFileData::emptyFileNameAllowed() const { return true; }
bool MivNetworkFileData::shouldRename() const { return true; }

bool MivNetworkFileData::rename(const QString& newName, bool, plat::Error*)
{
    const MivServiceDataPtr record = serviceData();
    if (!record)
        return false;
    // Empty input is stored as a null string, which stands for no name of its own.
    record->setDisplayName(newName.isEmpty() ? QString() : newName);
    refresh();
    const bool built = initServiceData();
    if (const MivFileDataPtr parentItem = parent()) {
        parentItem->refreshContextView(nullptr);
        // A saved place's new name is kept at once.
        if (const auto networkRoot = std::dynamic_pointer_cast<MivNetworkRootData>(parentItem))
            networkRoot->placeChanged(std::static_pointer_cast<MivNetworkFileData>(selfPtr()));
    }
    // Tells whether a root exists, not whether the name was taken: on false with a record, the new
    // name is already set.
    return built;
}
