#include "app/tools/FsopRun.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

namespace {

// The program's start maps and binds every library named at link time: a
// link that names one of the libraries opened on first use again would make
// every start pay for it and its dependencies, with no other sign.
TEST(MivProgramLibrariesTest, TheProgramLoadsTheLibrariesAStartDoesNotUseOnlyWhenCalled)
{
#ifndef MIVO_LAZY_LIBRARIES
    GTEST_SKIP() << "this build links every library at start";
#endif
    const mivtest::FsopRun libraries = mivtest::runToEnd(QStringLiteral("/usr/bin/ldd"), {mivtest::mivoExecutable()});
    ASSERT_EQ(libraries.status, 0) << libraries.output.constData();
    EXPECT_TRUE(libraries.output.contains("libQt6Widgets")) << libraries.output.constData();
    for (const char* later : {"libcurl", "libssh2", "libcrypto", "libgit2", "libarchive", "libzip", "libuchardet",
                              "libsecret"})
        EXPECT_FALSE(libraries.output.contains(later)) << later << " is loaded at start:\n"
                                                       << libraries.output.constData();
}

} // namespace
