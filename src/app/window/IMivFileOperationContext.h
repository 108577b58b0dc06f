#pragma once

#include "FileData/MivFileDataOpener.h"
#include "app/operations/IMivFileOperationRefreshDelegate.h"

#include <QList>
#include <QString>

#include <memory>

class IMivAsyncActionDelegate;
class MivFilesViewController;
class QObject;

// How the rest of the program reaches the main window: its panels, the
// file-operation entries, the opener and the refresh after an operation.
// GUI thread, but for the refresh callbacks, which any thread may call.
class IMivFileOperationContext : public MivFileDataOpener, public IMivFileOperationRefreshDelegate
{
public:
    ~IMivFileOperationContext() override = default;

    // The active panel's folder (a root's own root item); null without one.
    virtual MivFileDataPtr activeContext() const = 0;
    virtual MivFilesViewController* activePanel() const = 0;
    virtual MivFilesViewController* oppositePanel() const = 0;
    virtual MivFilesViewController* oppositePanelFor(const MivFilesViewController* panel) const = 0;

    // An operation of the kind on the active panel's selection, toward the
    // opposite panel or in the panel's own folder.
    virtual void performFileOperation(qint32 kind, bool toOpposite) = 0;
    virtual void performFileOperation(qint32 kind, MivFilesViewController* sourcePanel, bool toOpposite) = 0;
    virtual void performFileOperation(qint32 kind, const QList<MivFileDataPtr>& sources, const MivFileDataPtr& dest,
                                      const MivFileDataPtr& sourceContext, bool useWindow,
                                      const std::shared_ptr<IMivFileOperationRefreshDelegate>& refreshDelegate,
                                      const std::shared_ptr<IMivAsyncActionDelegate>& actionDelegate,
                                      const QString& destName, bool recursive, QObject* sourcePanel,
                                      QObject* destPanel) = 0;
    virtual void mainWindowToFront(QObject* sender) = 0;

    // The action bar's captions follow the menu's keys.
    virtual void refreshActionButtons() = 0;
    virtual void updateHiddenControl(MivFilesViewController* panel) = 0;
    virtual bool checkRemove() const = 0;
    virtual void deleteFile() = 0;
};
