#pragma once

#include "app/plugins/svn/IMivSvnClientHost.h"

// The program's host for client plug-ins: children through plat::Process,
// each in a process group of its own so that cancelling ends everything it
// started. One instance for the process (shared()).
class MivSvnClientHost : public IMivSvnClientHost
{
public:
    static MivSvnClientHost* shared();

    std::unique_ptr<Child> start(const QString& program, const QStringList& arguments, const QByteArray& input,
                                 QString* error) override;
};
