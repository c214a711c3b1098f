// Preloaded into the ThreadSanitizer runs: process starts (fork, and the clone Qt's QProcess uses)
// go straight to the C library. gcc 12's race checker, seeing a fork, loses the order of what the
// parent's threads did before it and reports races that are not; the children here exec a tool
// at once and run none of the checked code.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sched.h>
#include <stdarg.h>
#include <stddef.h>
#include <sys/types.h>
#include <unistd.h>

static void* LibcFunction(const char* name)
{
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    return libc != NULL ? dlsym(libc, name) : NULL;
}

pid_t fork(void)
{
    pid_t (*real)(void) = (pid_t (*)(void))LibcFunction("fork");
    return real();
}

int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list more;
    va_start(more, arg);
    pid_t* parentTid = va_arg(more, pid_t*);
    void* tls = va_arg(more, void*);
    pid_t* childTid = va_arg(more, pid_t*);
    va_end(more);
    int (*real)(int (*)(void*), void*, int, void*, ...) =
        (int (*)(int (*)(void*), void*, int, void*, ...))LibcFunction("clone");
    return real(fn, stack, flags, arg, parentTid, tls, childTid);
}
