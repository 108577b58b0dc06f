#include "TestPaths.h"

#include <QFileInfo>

namespace mivtest {

QString testSourcePath(const QString& relative)
{
    return QStringLiteral(MIVO_TEST_SOURCE_DIR "/") + relative;
}

QString fixturesPath(const QString& relative)
{
    return testSourcePath(QStringLiteral("FileData/Local/fixtures/") + relative);
}

namespace {

// A rerun as another user finds the programs where the first run placed
// them for it (see rerunAsNobody): the build folder may be closed to it.
QString program(const QString& built)
{
    const QString folder = qEnvironmentVariable("MIVO_TEST_PROGRAMS");
    if (folder.isEmpty())
        return built;
    const QString placed = folder + u'/' + QFileInfo(built).fileName();
    return QFileInfo::exists(placed) ? placed : built;
}

} // namespace

QString fsopExecutable() { return program(QStringLiteral(MIVO_FSOP)); }

QString probeExecutable() { return program(QStringLiteral(MIVO_PROBE)); }

QString mivoExecutable() { return program(QStringLiteral(MIVO_EXECUTABLE)); }

QString markerPlugin() { return QStringLiteral(MIVO_MARKER_PLUGIN); }

} // namespace mivtest
