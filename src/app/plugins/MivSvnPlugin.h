#pragma once

#include "FileData/IMivIconPlugin.h"
#include "FileData/IMivPlugin.h"

#include <QString>

class QAction;
class QObject;

// The Subversion integration: badges icons with the working-copy status. Until its
// back-end is built it has nothing to add, and the panels offer none of its
// commands.
class MivSvnPlugin : public IMivPlugin, public IMivIconPlugin
{
public:
    MivIconDescriptorPtr convertIcon(const MivIconDescriptorPtr&, const MivFileDataPtr&) override { return nullptr; }

    // Whether the panel's Subversion commands may be offered, and whether a
    // path lies in a working copy.
    virtual bool checkMenu(QObject* panel) const { return false; }
    virtual bool svnPathManaged(const QString& path) const { return false; }
    // Carries out a command ("svnShowLog:", "svnInfo:", ...) on the panel the
    // sender's data names.
    virtual void performCommand(const QString& method, QAction* sender) {}
};
