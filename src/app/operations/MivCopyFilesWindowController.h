#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class MivFileOperationData;

// The copy dialog: where the operation goes and how it treats taken names.
// For now it asks nothing: the operation starts at once as if the user had
// confirmed it, asking about taken names (option 1) with the stored merge
// and permission settings.
class MivCopyFilesWindowController
{
public:
    MivCopyFilesWindowController() = default;

    void executeOperation(const std::shared_ptr<MivFileOperationData>& operation, QWidget* onWindow);
};
