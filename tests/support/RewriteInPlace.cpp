/*
 * Waits on a second thread until the coarse real-time clock is strictly past the file's ctime,
 * then overwrites the file's start and joins that thread, so the write is done on return.
 */
#include "support/RewriteInPlace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace mivtest {

void rewriteInPlace(const QByteArray& path)
{
    std::thread writer([&path] {
        struct stat info;
        ASSERT_EQ(::stat(path.constData(), &info), 0);
        const auto after = [&info](const timespec& t) {
            return t.tv_sec > info.st_ctim.tv_sec
                   || (t.tv_sec == info.st_ctim.tv_sec && t.tv_nsec > info.st_ctim.tv_nsec);
        };
        for (timespec now{}; ::clock_gettime(CLOCK_REALTIME_COARSE, &now) == 0 && !after(now);)
            std::this_thread::yield();
        const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The literal is exactly 16 bytes, so a file at least that long keeps its size.
        EXPECT_EQ(::pwrite(fd, "the last write!!", 16, 0), 16);
        ::close(fd);
    });
    writer.join();
}

} // namespace mivtest
