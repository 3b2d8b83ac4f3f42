// SPDX-License-Identifier: GPL-3.0-or-later
// A preload library that makes the file system misbehave for one file, so that the tests can
// watch the bank writer meet a full disk, an I/O error, a short write or a sudden death at an
// exact point of its work.
//
// Every descriptor opened on a path whose last component equals the leaf of
// KADRIMO_FAULT_FILE is watched; a leaf ending in '*' stands for every name that begins with
// what comes before it (a writer's partial file, whose name ends in random letters). Calls of
// write (and pwrite, writev), fsync (and fdatasync) and close on watched descriptors are
// counted per operation; the KADRIMO_FAULT_AT-th call of
// KADRIMO_FAULT_OP gets the fault KADRIMO_FAULT_MODE:
//   once        that call fails with KADRIMO_FAULT_ERRNO, later ones succeed
//   always      that call and every later one of the same operation fail
//   short       that write stores only half of its bytes (at least one) and says so
//   short-fail  that write stores half, every later write fails (a disk that fills up)
//   kill        the process is killed with SIGKILL before that call does anything
//   kill-mid    that write stores half, then the process is killed
//   signal      (write, fsync, rename) the process sends itself KADRIMO_FAULT_SIGNAL (a
//               number; SIGINT when unset) and waits a moment, so that whoever watches the
//               signal acts on it, before the call goes ahead
//   signal-after (write, fsync, rename) the same once the call has been made
// Renames (rename, renameat, renameat2) count as the operation "rename" when the leaf of the
// name they move matches KADRIMO_FAULT_FILE as an open's does.
// close always releases the descriptor, as Linux does even when it reports an error.
// KADRIMO_FAULT_TRUNCATE_ERRNO, when set, makes every ftruncate of a watched descriptor fail with
// that error as well: a writer that cuts a failed record back then cannot.
//
// When KADRIMO_FAULT_SWAP_WITH names a file, it is renamed over the watched path just before
// the first open of that path goes ahead: what a program checked is swapped for something else
// (a FIFO, say) between the check and the open.
//
// When KADRIMO_FAULT_LOG_FD names an open descriptor (a pipe, so that no file-size limit cuts it
// short), one line per watched call is written to it:
//   "shim <op> <n> <asked> <done> <result>": the bytes asked for and the bytes stored, and "ok",
//   "short", "fail <errno>" (injected), "error <errno>" (the real call failed) or "kill";
//   "shim signal <n> 0 0 <op>-<signal>" where a signal mode sends its signal.
// The tests read it to learn how many calls a build makes and to see each fault land.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

enum operation { OP_WRITE, OP_FSYNC, OP_CLOSE, OP_RENAME, OP_COUNT, OP_NONE = -1 };
enum mode {
    MODE_ONCE,
    MODE_ALWAYS,
    MODE_SHORT,
    MODE_SHORT_FAIL,
    MODE_KILL,
    MODE_KILL_MID,
    MODE_SIGNAL,
    MODE_SIGNAL_AFTER
};

static const char* const kOpNames[OP_COUNT] = {"write", "fsync", "close", "rename"};

#define kMaxWatched 4096

static struct {
    int ready;
    char leaf[256];
    int op;
    long at;
    int mode;
    int error;
    int signal; // for the signal modes
    int log;
    long calls[OP_COUNT];
    int failing[OP_COUNT]; // set once an "always" or "short-fail" fault has started
    int truncateError;     // 0: ftruncate passes
    char swapWith[4096];   // empty: nothing is swapped
    int swapped;
    unsigned char watched[kMaxWatched];
} shim = {.op = OP_NONE, .log = -1};

static int (*real_open)(const char*, int, ...);
static int (*real_open64)(const char*, int, ...);
static int (*real_openat)(int, const char*, int, ...);
static int (*real_openat64)(int, const char*, int, ...);
static int (*real_creat)(const char*, mode_t);
static ssize_t (*real_write)(int, const void*, size_t);
static ssize_t (*real_pwrite)(int, const void*, size_t, off_t);
static ssize_t (*real_pwrite64)(int, const void*, size_t, off_t);
static ssize_t (*real_writev)(int, const struct iovec*, int);
static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_close)(int);
static int (*real_ftruncate)(int, off_t);
static int (*real_ftruncate64)(int, off_t);
static int (*real_rename)(const char*, const char*);
static int (*real_renameat)(int, const char*, int, const char*);
static int (*real_renameat2)(int, const char*, int, const char*, unsigned int);

// Through a data pointer, as POSIX has dlsym hand functions over.
static void Resolve(void** slot, const char* name) {
    *slot = dlsym(RTLD_NEXT, name);
}

static int ErrnoByName(const char* name) {
    static const struct {
        const char* name;
        int value;
    } kKnown[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},     {"EDQUOT", EDQUOT},
                  {"EFBIG", EFBIG},   {"EROFS", EROFS}, {"EINTR", EINTR},
                  {"EAGAIN", EAGAIN}, {"EPERM", EPERM}, {"EACCES", EACCES}};
    if (name == NULL || *name == '\0') {
        return EIO;
    }
    for (size_t i = 0; i < sizeof kKnown / sizeof kKnown[0]; ++i) {
        if (strcmp(name, kKnown[i].name) == 0) {
            return kKnown[i].value;
        }
    }
    const int value = atoi(name);
    return value > 0 ? value : EIO;
}

static void Setup(void) {
    if (shim.ready) {
        return;
    }
    Resolve((void**)&real_open, "open");
    Resolve((void**)&real_open64, "open64");
    Resolve((void**)&real_openat, "openat");
    Resolve((void**)&real_openat64, "openat64");
    Resolve((void**)&real_creat, "creat");
    Resolve((void**)&real_write, "write");
    Resolve((void**)&real_pwrite, "pwrite");
    Resolve((void**)&real_pwrite64, "pwrite64");
    Resolve((void**)&real_writev, "writev");
    Resolve((void**)&real_fsync, "fsync");
    Resolve((void**)&real_fdatasync, "fdatasync");
    Resolve((void**)&real_close, "close");
    Resolve((void**)&real_ftruncate, "ftruncate");
    Resolve((void**)&real_ftruncate64, "ftruncate64");
    Resolve((void**)&real_rename, "rename");
    Resolve((void**)&real_renameat, "renameat");
    Resolve((void**)&real_renameat2, "renameat2");

    const char* target = getenv("KADRIMO_FAULT_FILE");
    if (target != NULL) {
        const char* slash = strrchr(target, '/');
        snprintf(shim.leaf, sizeof shim.leaf, "%s", slash ? slash + 1 : target);
    }
    const char* op = getenv("KADRIMO_FAULT_OP");
    for (int i = 0; op != NULL && i < OP_COUNT; ++i) {
        if (strcmp(op, kOpNames[i]) == 0) {
            shim.op = i;
        }
    }
    const char* at = getenv("KADRIMO_FAULT_AT");
    shim.at = at ? atol(at) : 0;
    const char* mode = getenv("KADRIMO_FAULT_MODE");
    static const char* const kModeNames[] = {"once", "always",   "short",  "short-fail",
                                             "kill", "kill-mid", "signal", "signal-after"};
    shim.mode = MODE_ONCE;
    for (int i = 0; mode != NULL && i < (int)(sizeof kModeNames / sizeof kModeNames[0]); ++i) {
        if (strcmp(mode, kModeNames[i]) == 0) {
            shim.mode = i;
        }
    }
    shim.error = ErrnoByName(getenv("KADRIMO_FAULT_ERRNO"));
    const char* signal = getenv("KADRIMO_FAULT_SIGNAL");
    shim.signal = signal != NULL && atoi(signal) > 0 ? atoi(signal) : SIGINT;
    const char* truncate = getenv("KADRIMO_FAULT_TRUNCATE_ERRNO");
    shim.truncateError = truncate != NULL && *truncate != '\0' ? ErrnoByName(truncate) : 0;
    const char* swap = getenv("KADRIMO_FAULT_SWAP_WITH");
    if (swap != NULL) {
        snprintf(shim.swapWith, sizeof shim.swapWith, "%s", swap);
    }
    const char* log = getenv("KADRIMO_FAULT_LOG_FD");
    if (log != NULL && *log != '\0') {
        shim.log = atoi(log);
    }
    shim.ready = 1;
}

__attribute__((constructor)) static void Init(void) {
    Setup();
}

static void Log(const char* format, ...) {
    if (shim.log < 0) {
        return;
    }
    char line[160] = "shim ";
    const size_t prefix = strlen(line);
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(line + prefix, sizeof line - prefix, format, args);
    va_end(args);
    if (length > 0) {
        // One write per line, shorter than a pipe's atomic size: the lines of the shim and of
        // the program sharing the pipe stay whole.
        const size_t total = prefix + (size_t)length;
        (void)real_write(shim.log, line, total < sizeof line ? total : sizeof line - 1);
    }
}

static int Watched(int fd) {
    return fd >= 0 && fd < kMaxWatched && shim.watched[fd];
}

static int HasLeaf(const char* path) {
    if (path == NULL || shim.leaf[0] == '\0') {
        return 0;
    }
    const char* slash = strrchr(path, '/');
    return strcmp(slash ? slash + 1 : path, shim.leaf) == 0;
}

// Before an open of path: the swap, once.
static void SwapBefore(const char* path) {
    if (shim.swapWith[0] == '\0' || !HasLeaf(path) ||
        __atomic_exchange_n(&shim.swapped, 1, __ATOMIC_SEQ_CST)) {
        return;
    }
    if (real_rename(shim.swapWith, path) != 0) {
        Log("swap failed %d\n", errno);
    }
}

// Whether path's leaf is the watched one, or begins as the watched prefix.
static int Matches(const char* path) {
    if (path == NULL || shim.leaf[0] == '\0') {
        return 0;
    }
    const char* slash = strrchr(path, '/');
    const char* leaf = slash ? slash + 1 : path;
    const size_t length = strlen(shim.leaf);
    const int prefix = length > 0 && shim.leaf[length - 1] == '*';
    return prefix ? strncmp(leaf, shim.leaf, length - 1) == 0 : strcmp(leaf, shim.leaf) == 0;
}

static void Watch(int fd, const char* path) {
    if (fd < 0 || fd >= kMaxWatched) {
        return;
    }
    if (Matches(path)) {
        __atomic_store_n(&shim.watched[fd], 1, __ATOMIC_SEQ_CST);
        Log("open %d\n", fd);
    }
}

// What the next call of op on a watched descriptor must do.
enum verdict { PASS, FAIL, SHORT, KILL, KILL_MID, SIGNAL, SIGNAL_AFTER };

static enum verdict Decide(int op, long* number) {
    *number = __atomic_add_fetch(&shim.calls[op], 1, __ATOMIC_SEQ_CST);
    if (op != shim.op) {
        return PASS;
    }
    if (*number == shim.at) {
        switch (shim.mode) {
        case MODE_ONCE:
            return FAIL;
        case MODE_ALWAYS:
            shim.failing[op] = 1;
            return FAIL;
        case MODE_SHORT:
            return SHORT;
        case MODE_SHORT_FAIL:
            shim.failing[op] = 1;
            return SHORT;
        case MODE_KILL:
            return KILL;
        case MODE_KILL_MID:
            return op == OP_WRITE ? KILL_MID : KILL;
        case MODE_SIGNAL:
            return SIGNAL;
        case MODE_SIGNAL_AFTER:
            return SIGNAL_AFTER;
        }
    }
    return shim.failing[op] && *number > shim.at ? FAIL : PASS;
}

static void Die(const char* op, long number, size_t asked, size_t done) {
    Log("%s %ld %zu %zu kill\n", op, number, asked, done);
    kill(getpid(), SIGKILL);
    for (;;) {
        pause();
    }
}

static void SignalSelf(const char* op, long number);

static size_t Half(size_t size) {
    return size > 1 ? size / 2 : size;
}

static ssize_t WriteWatched(int fd, const void* buffer, size_t size, off_t offset, int positioned) {
    long number = 0;
    const enum verdict verdict = Decide(OP_WRITE, &number);
    if (verdict == KILL) {
        Die("write", number, size, 0);
    }
    if (verdict == FAIL) {
        Log("write %ld %zu 0 fail %d\n", number, size, shim.error);
        errno = shim.error;
        return -1;
    }
    if (verdict == SIGNAL) {
        SignalSelf("write", number);
    }
    const size_t wanted = verdict == SHORT || verdict == KILL_MID ? Half(size) : size;
    const ssize_t done =
        positioned ? real_pwrite(fd, buffer, wanted, offset) : real_write(fd, buffer, wanted);
    if (verdict == KILL_MID) {
        Die("write", number, size, done > 0 ? (size_t)done : 0);
    }
    const int saved = errno;
    if (done < 0) {
        Log("write %ld %zu 0 error %d\n", number, size, saved);
    } else {
        Log("write %ld %zu %zd %s\n", number, size, done, verdict == SHORT ? "short" : "ok");
    }
    if (verdict == SIGNAL_AFTER) {
        SignalSelf("write", number);
    }
    errno = saved;
    return done;
}

static int OpenFlagsTakeMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

int open(const char* path, int flags, ...) {
    Setup();
    mode_t mode = 0;
    if (OpenFlagsTakeMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    SwapBefore(path);
    const int fd = real_open(path, flags, mode);
    Watch(fd, path);
    return fd;
}

int open64(const char* path, int flags, ...) {
    Setup();
    mode_t mode = 0;
    if (OpenFlagsTakeMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    SwapBefore(path);
    const int fd = (real_open64 ? real_open64 : real_open)(path, flags, mode);
    Watch(fd, path);
    return fd;
}

int openat(int dir, const char* path, int flags, ...) {
    Setup();
    mode_t mode = 0;
    if (OpenFlagsTakeMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    SwapBefore(path);
    const int fd = real_openat(dir, path, flags, mode);
    Watch(fd, path);
    return fd;
}

int openat64(int dir, const char* path, int flags, ...) {
    Setup();
    mode_t mode = 0;
    if (OpenFlagsTakeMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    SwapBefore(path);
    const int fd = (real_openat64 ? real_openat64 : real_openat)(dir, path, flags, mode);
    Watch(fd, path);
    return fd;
}

int creat(const char* path, mode_t mode) {
    Setup();
    const int fd = real_creat(path, mode);
    Watch(fd, path);
    return fd;
}

ssize_t write(int fd, const void* buffer, size_t size) {
    Setup();
    if (!Watched(fd)) {
        return real_write(fd, buffer, size);
    }
    return WriteWatched(fd, buffer, size, 0, 0);
}

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
    Setup();
    if (!Watched(fd)) {
        return real_pwrite(fd, buffer, size, offset);
    }
    return WriteWatched(fd, buffer, size, offset, 1);
}

ssize_t pwrite64(int fd, const void* buffer, size_t size, off_t offset) {
    Setup();
    if (!Watched(fd)) {
        return (real_pwrite64 ? real_pwrite64 : real_pwrite)(fd, buffer, size, offset);
    }
    return WriteWatched(fd, buffer, size, offset, 1);
}

// Vectored writes to a watched file count as one write of their first piece; the writer
// does not use them, and another caller that did would see the same faults.
ssize_t writev(int fd, const struct iovec* pieces, int count) {
    Setup();
    if (!Watched(fd) || count <= 0) {
        return real_writev(fd, pieces, count);
    }
    return WriteWatched(fd, pieces[0].iov_base, pieces[0].iov_len, 0, 0);
}

static int SyncWatched(int fd, int (*sync)(int)) {
    long number = 0;
    const enum verdict verdict = Decide(OP_FSYNC, &number);
    if (verdict == KILL || verdict == KILL_MID) {
        Die("fsync", number, 0, 0);
    }
    if (verdict == FAIL) {
        Log("fsync %ld 0 0 fail %d\n", number, shim.error);
        errno = shim.error;
        return -1;
    }
    if (verdict == SIGNAL) {
        SignalSelf("fsync", number);
    }
    const int result = sync(fd);
    const int saved = errno;
    Log("fsync %ld 0 0 %s\n", number, result == 0 ? "ok" : "error");
    if (verdict == SIGNAL_AFTER) {
        SignalSelf("fsync", number);
    }
    errno = saved;
    return result;
}

int fsync(int fd) {
    Setup();
    return Watched(fd) ? SyncWatched(fd, real_fsync) : real_fsync(fd);
}

int fdatasync(int fd) {
    Setup();
    return Watched(fd) ? SyncWatched(fd, real_fdatasync) : real_fdatasync(fd);
}

int close(int fd) {
    Setup();
    if (!Watched(fd)) {
        return real_close(fd);
    }
    __atomic_store_n(&shim.watched[fd], 0, __ATOMIC_SEQ_CST);
    long number = 0;
    const enum verdict verdict = Decide(OP_CLOSE, &number);
    if (verdict == KILL || verdict == KILL_MID) {
        Die("close", number, 0, 0);
    }
    const int result = real_close(fd);
    if (verdict == FAIL) {
        Log("close %ld 0 0 fail %d\n", number, shim.error);
        errno = shim.error;
        return -1;
    }
    Log("close %ld 0 0 %s\n", number, result == 0 ? "ok" : "error");
    return result;
}

static int TruncateWatched(int fd, off_t size, int (*cut)(int, off_t)) {
    if (shim.truncateError != 0) {
        Log("truncate 0 %lld 0 fail %d\n", (long long)size, shim.truncateError);
        errno = shim.truncateError;
        return -1;
    }
    const int result = cut(fd, size);
    Log("truncate 0 %lld 0 %s\n", (long long)size, result == 0 ? "ok" : "error");
    return result;
}

int ftruncate(int fd, off_t size) {
    Setup();
    return Watched(fd) ? TruncateWatched(fd, size, real_ftruncate) : real_ftruncate(fd, size);
}

int ftruncate64(int fd, off_t size) {
    Setup();
    int (*cut)(int, off_t) = real_ftruncate64 ? real_ftruncate64 : real_ftruncate;
    return Watched(fd) ? TruncateWatched(fd, size, cut) : cut(fd, size);
}

// The signal of the signal modes, and a moment for the thread that takes it to act.
static void SignalSelf(const char* op, long number) {
    Log("signal %ld 0 0 %s-%d\n", number, op, shim.signal);
    kill(getpid(), shim.signal);
    const struct timespec moment = {0, 300 * 1000 * 1000};
    nanosleep(&moment, NULL);
}

static int RenameWatched(int (*call)(void*), void* arguments) {
    long number = 0;
    const enum verdict verdict = Decide(OP_RENAME, &number);
    if (verdict == KILL || verdict == KILL_MID) {
        Die("rename", number, 0, 0);
    }
    if (verdict == FAIL) {
        Log("rename %ld 0 0 fail %d\n", number, shim.error);
        errno = shim.error;
        return -1;
    }
    if (verdict == SIGNAL) {
        SignalSelf("rename", number);
    }
    const int result = call(arguments);
    const int saved = errno;
    Log("rename %ld 0 0 %s\n", number, result == 0 ? "ok" : "error");
    if (verdict == SIGNAL_AFTER) {
        SignalSelf("rename", number);
    }
    errno = saved;
    return result;
}

struct RenameCall {
    int fromDir;
    const char* from;
    int toDir;
    const char* to;
    unsigned int flags;
};

static int CallRename(void* arguments) {
    const struct RenameCall* c = arguments;
    return real_rename(c->from, c->to);
}

static int CallRenameat(void* arguments) {
    const struct RenameCall* c = arguments;
    return real_renameat(c->fromDir, c->from, c->toDir, c->to);
}

static int CallRenameat2(void* arguments) {
    const struct RenameCall* c = arguments;
    return real_renameat2(c->fromDir, c->from, c->toDir, c->to, c->flags);
}

int rename(const char* from, const char* to) {
    Setup();
    struct RenameCall c = {AT_FDCWD, from, AT_FDCWD, to, 0};
    return Matches(from) ? RenameWatched(CallRename, &c) : CallRename(&c);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    Setup();
    struct RenameCall c = {fromDir, from, toDir, to, 0};
    return Matches(from) ? RenameWatched(CallRenameat, &c) : CallRenameat(&c);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    Setup();
    struct RenameCall c = {fromDir, from, toDir, to, flags};
    return Matches(from) ? RenameWatched(CallRenameat2, &c) : CallRenameat2(&c);
}
