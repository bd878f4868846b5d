#include "Sandbox.h"

#include "ContentProtocol.h"

#include <seccomp.h>

#include <cerrno>
#include <linux/close_range.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#ifndef DOVEVAR_SANITIZED
// The helper's address space: the largest picture a decoder may make (512 MiB), the whole of a large
// document being read, the PDF and recognition engines and the libraries. A file that drives a parser past
// it fails there instead of taking the computer's memory. (AddressSanitizer reserves far more address space
// up front, so a sanitized build goes without it.)
constexpr rlim_t addressSpaceLimit = rlim_t(4) << 30;
#endif

bool limit(int resource, rlim_t value) {
    const rlimit limits{value, value};
    return ::setrlimit(resource, &limits) == 0;
}

// What decoding needs: memory, threads of this process, time, signals for their own use, and the
// descriptors already open. Nothing here opens a path or a socket, or starts a program.
// clang-format off
constexpr const char* allowedCalls[] = {
    "read", "write", "readv", "writev", "pread64", "lseek", "close", "fcntl", "fstat", "poll", "ppoll",
    "mmap", "munmap", "mremap", "mprotect", "brk", "madvise", "mlock", "munlock", "membarrier",
    "futex", "set_robust_list", "get_robust_list", "rseq", "sched_yield", "sched_getaffinity",
    "getpid", "gettid", "getppid", "getuid", "geteuid", "getgid", "getegid",
    "clock_gettime", "clock_getres", "gettimeofday", "clock_nanosleep", "nanosleep", "getrusage", "times",
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "restart_syscall",
    "exit", "exit_group", "getrandom", "sysinfo", "uname",
    // Wake-ups within the process: the event dispatcher of a Qt thread (image scaling uses a thread pool),
    // and UBSan's test of whether memory is readable. Neither reaches anything outside.
    "eventfd2", "pipe2",
};
// clang-format on

bool filterSystemCalls() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter)
        return false;
    bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1) == 0;
    for (const char* name : allowedCalls) {
        const int call = seccomp_syscall_resolve_name(name);
        if (call != __NR_SCMP_ERROR)
            ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
    }
    // Reading a limit (a new thread's stack size), never changing one.
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, SCMP_A0(SCMP_CMP_EQ, 0),
                                SCMP_A2(SCMP_CMP_EQ, 0)) == 0;
    // A thread's name, and the helper's own report of whether it can be dumped.
    for (const int option : {PR_SET_NAME, PR_GET_NAME, PR_GET_DUMPABLE})
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(prctl), 1,
                                    SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(option))) == 0;
    // A signal to one of its own threads (abort() raising SIGABRT).
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                                SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(::getpid()))) == 0;
    // Threads, never processes; clone3 hides its flags from the filter, so the C library falls back to clone.
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                                SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)) == 0;
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;

    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

} // namespace

namespace Sandbox {

void closeDescriptorsFrom(int first) {
    if (::close_range(unsigned(first), ~0U, 0) == 0)
        return;
    for (int fd = first; fd < 65536; ++fd)
        ::close(fd);
}

bool enter() {
    bool ok = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
    ok = ok && limit(RLIMIT_CORE, 0);
    ok = ok && limit(RLIMIT_FSIZE, 0);
    ok = ok && limit(RLIMIT_CPU, rlim_t(ContentProtocol::helperCpuSeconds));
#ifndef DOVEVAR_SANITIZED
    ok = ok && limit(RLIMIT_AS, addressSpaceLimit);
#endif
    return ok && filterSystemCalls();
}

} // namespace Sandbox
