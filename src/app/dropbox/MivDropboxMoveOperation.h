#pragma once

#include "app/dropbox/MivDropboxRelocationOperation.h"

// Moves or renames an entry to destPath.
class MivDropboxMoveOperation : public MivDropboxRelocationOperation
{
public:
    using MivDropboxRelocationOperation::MivDropboxRelocationOperation;

protected:
    QString route() const override;
    QString failureLogLine() const override;
};
