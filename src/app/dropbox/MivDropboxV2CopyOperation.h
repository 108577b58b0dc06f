/*
 * Copies an entry through the relocation base, which sends, stores and maps errors; only the route
 * and log line are supplied here.
 */
#pragma once

#include "app/dropbox/MivDropboxRelocationOperation.h"

// Copies an entry to destPath.
class MivDropboxV2CopyOperation : public MivDropboxRelocationOperation
{
public:
    using MivDropboxRelocationOperation::MivDropboxRelocationOperation;

protected:
    QString route() const override;
    QString failureLogLine() const override;
};
