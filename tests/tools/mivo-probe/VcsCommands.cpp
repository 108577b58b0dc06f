/*
 * Prints the version-control badge kind of one path as a bare number, asking the git or the
 * Subversion data manager as the option says. A failure goes to fsop::fail instead of being
 * printed as a kind.
 */
#include "VcsCommands.h"

#include "mivo-fsop/ToolOutput.h"

#include "app/plugins/MivSvnDataManager.h"
#include "app/plugins/git/MivGitDataManager.h"
#include "app/plugins/svn/MivSvnClientRegistry.h"
#include "platform/Error.h"
#include "mivo-fsop/ToolArguments.h"
#include "platform/Path.h"
#include "platform/PathString.h"

#include <QByteArray>

#include <climits>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

} // namespace

int vcsStatusCommand(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "vcs-status") != 0)
        return -1;
    // The count must be exactly 4, which also keeps argv[2] from being read when it is absent.
    const bool git = argc == 4 && std::strcmp(argv[2], "--git") == 0;
    const bool svn = argc == 4 && std::strcmp(argv[2], "--svn") == 0;
    if (!git && !svn) {
        std::fputs("usage: mivo-probe vcs-status --git|--svn PATH\n", stderr);
        return 2;
    }
    const QString path = fsop::fromArgument(argv[3]);
    if (git) {
        plat::Error error;
        const int kind = MivGitDataManager().fileStatusForPath(path, &error);
        // Zero is also a valid kind, so it counts as a failure only together with an error; a
        // non-zero kind is printed without looking at the error.
        if (kind == 0 && !error.isNull())
            return fsop::fail(error.localizedDescription());
        fsop::print(QString::number(kind));
        return 0;
    }
    const MivSvnClientRegistry& registry = MivSvnClientRegistry::shared();
    if (registry.entries().isEmpty())
        return fsop::fail(QStringLiteral("no Subversion client plug-in was found"));
    const MivSvnDataManager manager(registry, registry.availablePlugins().first());
    fsop::print(QString::number(manager.textStatus(path)));
    return 0;
}
