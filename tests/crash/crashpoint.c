/* Preloaded into one run of a program, counts the calls that change the file system and kills
 * the process (SIGKILL, as a power cut or an OOM kill would) at one of them.
 *
 *   CRASHPOINT_LOG=FILE      each counted call is appended here, one line: "N call detail";
 *                            in a kill run only the call killed at, as "KILL before|after N ..."
 *   CRASHPOINT_AT=N          kill at the N-th counted call (from 1); unset: count only
 *   CRASHPOINT_WHEN=before|after   before the call reaches the kernel, or once it returned
 *   CRASHPOINT_WRITE_EVERY=K only every K-th write to a regular file is a point (1st, K+1th...)
 *
 * Counted: open/openat that create or truncate (O_CREAT, O_TMPFILE, O_TRUNC), rename, link,
 * unlink, rmdir, mkdir, fsync/fdatasync/syncfs, ftruncate, fchmod/chmod, and a sample of writes
 * to regular files. The library's own output goes through raw system calls, never counted. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static long g_at = -1; /* the point to kill at; -1: count only */
static int g_after;
static long g_write_every = 1;
static const char* g_log;
static long g_points;
static long g_writes;

__attribute__((constructor)) static void crashpoint_init(void) {
    const char* at = getenv("CRASHPOINT_AT");
    const char* when = getenv("CRASHPOINT_WHEN");
    const char* every = getenv("CRASHPOINT_WRITE_EVERY");
    g_log = getenv("CRASHPOINT_LOG");
    if (at && *at)
        g_at = strtol(at, NULL, 10);
    g_after = when && strcmp(when, "after") == 0;
    if (every && strtol(every, NULL, 10) > 0)
        g_write_every = strtol(every, NULL, 10);
    /* Only the program run is watched: whatever it starts runs unhindered. The settings stay
     * valid, as the strings getenv gave are not freed. */
    unsetenv("LD_PRELOAD");
}

static void* real(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) {
        static const char msg[] = "crashpoint: a libc function is missing\n";
        syscall(SYS_write, 2, msg, sizeof msg - 1);
        syscall(SYS_exit_group, 125);
    }
    return f;
}

/* The libc function this one stands in for, looked up on first use (threads that race here
 * store the same address). */
#define REAL(ret, name, ...)                \
    static ret (*real_##name)(__VA_ARGS__); \
    real_##name = real_##name ? real_##name : (ret(*)(__VA_ARGS__))real(#name)

/* "/folder/name" for a name relative to a folder descriptor, for the log. */
static void describe(char* out, size_t size, int dirfd, const char* path) {
    char link[64], folder[PATH_MAX];
    if (!path) {
        snprintf(out, size, "?");
        return;
    }
    if (path[0] == '/' || dirfd == AT_FDCWD) {
        if (strncmp(path, "/proc/self/fd/", 14) == 0) {
            const long n = syscall(SYS_readlink, path, folder, sizeof folder - 1);
            folder[n > 0 ? n : 0] = '\0';
            snprintf(out, size, "%s (%s)", path, folder);
        } else {
            snprintf(out, size, "%s", path);
        }
        return;
    }
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    const long n = syscall(SYS_readlink, link, folder, sizeof folder - 1);
    folder[n > 0 ? n : 0] = '\0';
    snprintf(out, size, "%s/%s", folder, path);
}

static void describe_fd(char* out, size_t size, int fd) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const long n = syscall(SYS_readlink, link, out, size - 1);
    out[n > 0 ? n : 0] = '\0';
}

static void log_line(const char* line) {
    if (!g_log)
        return;
    const int fd =
        (int)syscall(SYS_openat, AT_FDCWD, g_log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    syscall(SYS_write, fd, line, strlen(line));
    syscall(SYS_close, fd);
}

static void die(void) {
    syscall(SYS_kill, syscall(SYS_getpid), SIGKILL);
    for (;;)
        pause();
}

/* Counts a call; returns whether the process dies once the call returned. Dies at once when
 * the point is to fall before the call. */
static int point(const char* call, const char* what, const char* what2) {
    const long n = __atomic_add_fetch(&g_points, 1, __ATOMIC_SEQ_CST);
    char line[2 * PATH_MAX + 128];
    if (g_at < 0) {
        snprintf(line, sizeof line, "%ld %s %s%s%s\n", n, call, what, what2 ? " -> " : "",
                 what2 ? what2 : "");
        log_line(line);
        return 0;
    }
    if (n != g_at)
        return 0;
    snprintf(line, sizeof line, "KILL %s %ld %s %s%s%s\n", g_after ? "after" : "before", n, call,
             what, what2 ? " -> " : "", what2 ? what2 : "");
    log_line(line);
    if (!g_after)
        die();
    return 1;
}

static int path_point(const char* call, int dirfd, const char* path, int dirfd2,
                      const char* path2) {
    char a[PATH_MAX + 64], b[PATH_MAX + 64];
    describe(a, sizeof a, dirfd, path);
    if (path2)
        describe(b, sizeof b, dirfd2, path2);
    return point(call, a, path2 ? b : NULL);
}

static int fd_point(const char* call, int fd) {
    char a[PATH_MAX];
    describe_fd(a, sizeof a, fd);
    return point(call, a, NULL);
}

static int is_regular(int fd) {
    struct stat st;
    return syscall(SYS_fstat, fd, &st) == 0 && S_ISREG(st.st_mode);
}

static int write_point(const char* call, int fd) {
    if (!is_regular(fd))
        return 0;
    const long w = __atomic_add_fetch(&g_writes, 1, __ATOMIC_SEQ_CST);
    if ((w - 1) % g_write_every != 0)
        return 0;
    return fd_point(call, fd);
}

static int creates(int flags) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE || (flags & O_TRUNC);
}

static int needs_mode(int flags) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE;
}

/* Returns what the call returned, unless the process is to die once it did. */
#define FINISH(kill, expr)           \
    do {                             \
        __typeof__(expr) r = (expr); \
        if (kill)                    \
            die();                   \
        return r;                    \
    } while (0)

static int do_openat(const char* call, int dirfd, const char* path, int flags, mode_t mode) {
    REAL(int, openat, int, const char*, int, ...);
    const int kill = creates(flags) ? path_point(call, dirfd, path, 0, NULL) : 0;
    FINISH(kill, real_openat(dirfd, path, flags, mode));
}

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (needs_mode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return do_openat("open", AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int openat(int dirfd, const char* path, int flags, ...) {
    mode_t mode = 0;
    if (needs_mode(flags)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return do_openat("openat", dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) __attribute__((alias("openat")));

int creat(const char* path, mode_t mode) {
    return do_openat("creat", AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode);
}
int creat64(const char* path, mode_t mode) __attribute__((alias("creat")));

int rename(const char* from, const char* to) {
    REAL(int, rename, const char*, const char*);
    const int kill = path_point("rename", AT_FDCWD, from, AT_FDCWD, to);
    FINISH(kill, real_rename(from, to));
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
    REAL(int, renameat, int, const char*, int, const char*);
    const int kill = path_point("renameat", fromfd, from, tofd, to);
    FINISH(kill, real_renameat(fromfd, from, tofd, to));
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned int flags) {
    REAL(int, renameat2, int, const char*, int, const char*, unsigned int);
    const int kill = path_point("renameat2", fromfd, from, tofd, to);
    FINISH(kill, real_renameat2(fromfd, from, tofd, to, flags));
}

int link(const char* from, const char* to) {
    REAL(int, link, const char*, const char*);
    const int kill = path_point("link", AT_FDCWD, from, AT_FDCWD, to);
    FINISH(kill, real_link(from, to));
}

int linkat(int fromfd, const char* from, int tofd, const char* to, int flags) {
    REAL(int, linkat, int, const char*, int, const char*, int);
    const int kill = path_point("linkat", fromfd, from, tofd, to);
    FINISH(kill, real_linkat(fromfd, from, tofd, to, flags));
}

int unlink(const char* path) {
    REAL(int, unlink, const char*);
    const int kill = path_point("unlink", AT_FDCWD, path, 0, NULL);
    FINISH(kill, real_unlink(path));
}

int unlinkat(int dirfd, const char* path, int flags) {
    REAL(int, unlinkat, int, const char*, int);
    const int kill = path_point("unlinkat", dirfd, path, 0, NULL);
    FINISH(kill, real_unlinkat(dirfd, path, flags));
}

int rmdir(const char* path) {
    REAL(int, rmdir, const char*);
    const int kill = path_point("rmdir", AT_FDCWD, path, 0, NULL);
    FINISH(kill, real_rmdir(path));
}

/* Making every folder of a path tries the ones that exist too: no point there. */
static int exists(int dirfd, const char* path) {
    struct stat st;
    return syscall(SYS_newfstatat, dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

int mkdir(const char* path, mode_t mode) {
    REAL(int, mkdir, const char*, mode_t);
    const int kill = exists(AT_FDCWD, path) ? 0 : path_point("mkdir", AT_FDCWD, path, 0, NULL);
    FINISH(kill, real_mkdir(path, mode));
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
    REAL(int, mkdirat, int, const char*, mode_t);
    const int kill = exists(dirfd, path) ? 0 : path_point("mkdirat", dirfd, path, 0, NULL);
    FINISH(kill, real_mkdirat(dirfd, path, mode));
}

int fsync(int fd) {
    REAL(int, fsync, int);
    const int kill = fd_point("fsync", fd);
    FINISH(kill, real_fsync(fd));
}

int fdatasync(int fd) {
    REAL(int, fdatasync, int);
    const int kill = fd_point("fdatasync", fd);
    FINISH(kill, real_fdatasync(fd));
}

int syncfs(int fd) {
    REAL(int, syncfs, int);
    const int kill = fd_point("syncfs", fd);
    FINISH(kill, real_syncfs(fd));
}

int ftruncate(int fd, off_t length) {
    REAL(int, ftruncate, int, off_t);
    const int kill = fd_point("ftruncate", fd);
    FINISH(kill, real_ftruncate(fd, length));
}
int ftruncate64(int fd, off_t length) __attribute__((alias("ftruncate")));

int fchmod(int fd, mode_t mode) {
    REAL(int, fchmod, int, mode_t);
    const int kill = fd_point("fchmod", fd);
    FINISH(kill, real_fchmod(fd, mode));
}

int chmod(const char* path, mode_t mode) {
    REAL(int, chmod, const char*, mode_t);
    const int kill = path_point("chmod", AT_FDCWD, path, 0, NULL);
    FINISH(kill, real_chmod(path, mode));
}

int fchmodat(int dirfd, const char* path, mode_t mode, int flags) {
    REAL(int, fchmodat, int, const char*, mode_t, int);
    const int kill = path_point("fchmodat", dirfd, path, 0, NULL);
    FINISH(kill, real_fchmodat(dirfd, path, mode, flags));
}

ssize_t write(int fd, const void* buf, size_t count) {
    REAL(ssize_t, write, int, const void*, size_t);
    const int kill = write_point("write", fd);
    FINISH(kill, real_write(fd, buf, count));
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    REAL(ssize_t, pwrite, int, const void*, size_t, off_t);
    const int kill = write_point("pwrite", fd);
    FINISH(kill, real_pwrite(fd, buf, count, offset));
}
ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset)
    __attribute__((alias("pwrite")));

ssize_t writev(int fd, const struct iovec* iov, int iovcnt) {
    REAL(ssize_t, writev, int, const struct iovec*, int);
    const int kill = write_point("writev", fd);
    FINISH(kill, real_writev(fd, iov, iovcnt));
}
