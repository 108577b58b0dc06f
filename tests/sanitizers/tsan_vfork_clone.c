// Linked into every program of a ThreadSanitizer build (CMakeLists.txt), and
// only there.
//
// Qt starts processes with clone(CLONE_VM | CLONE_VFORK): the child runs
// Qt's code in the parent's memory until it executes the program. Under
// ThreadSanitizer that child shares the parent thread's sanitizer state:
// GCC 12's runtime comes out of it ignoring every lock the parent thread
// takes later, so each later hand-off of that thread looks like a race,
// and Clang 14's fails an internal check. Here such a clone becomes a fork,
// which the runtime knows: the child works on its own copy, the parent's
// state stays whole. The child still executes the program or exits, and a
// pidfd asked for is opened for the same child, so the caller sees what a
// vfork clone would have given it; it only loses the speed of sharing.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

typedef int (*CloneFunction)(int (*)(void*), void*, int, void*, ...);

int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);

    if ((flags & (CLONE_VM | CLONE_VFORK)) != (CLONE_VM | CLONE_VFORK)) {
        const CloneFunction next = (CloneFunction)dlsym(RTLD_NEXT, "clone");
        if (!next) {
            errno = ENOSYS;
            return -1;
        }
        return next(fn, stack, flags, arg, parentTid, tls, childTid);
    }

    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        _exit(fn(arg));
    if (flags & CLONE_PIDFD) {
        const int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
        if (pidfd < 0) {
            const int error = errno;
            kill(pid, SIGKILL);
            waitpid(pid, NULL, 0);
            errno = error;
            return -1;
        }
        *(int*)parentTid = pidfd;
    }
    return pid;
}
