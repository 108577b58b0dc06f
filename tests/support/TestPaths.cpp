#include "TestPaths.h"

namespace mivtest {

QString testSourcePath(const QString& relative)
{
    return QStringLiteral(MIVO_TEST_SOURCE_DIR "/") + relative;
}

QString fixturesPath(const QString& relative)
{
    return testSourcePath(QStringLiteral("FileData/Local/fixtures/") + relative);
}

QString fsopExecutable() { return QStringLiteral(MIVO_FSOP); }

QString probeExecutable() { return QStringLiteral(MIVO_PROBE); }

QString mivoExecutable() { return QStringLiteral(MIVO_EXECUTABLE); }

QString markerPlugin() { return QStringLiteral(MIVO_MARKER_PLUGIN); }

} // namespace mivtest
