// SPDX-License-Identifier: GPL-3.0-or-later
// The holder of a writer lock, found the only way Linux tells it: an open-file-description
// lock shows no process in /proc/locks, but each process's /proc/PID/fdinfo/FD lists the locks
// of that open file, with the device and inode of the file locked.
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "WriterLock.h"

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

bool IsNumber(const char* name) {
    if (*name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        if (std::isdigit(static_cast<unsigned char>(*name)) == 0) {
            return false;
        }
    }
    return true;
}

// The file as fdinfo's lock lines name it: " MAJOR:MINOR:INODE " (major and minor in hex).
std::string LockKey(const struct stat& info) {
    char key[64];
    std::snprintf(key, sizeof key, " %02x:%02x:%ju ", ::major(info.st_dev), ::minor(info.st_dev),
                  static_cast<uintmax_t>(info.st_ino));
    return key;
}

// Whether the open file described by fdinfo holds a write lock on the file key names.
bool HoldsWriteLock(const std::string& fdinfo, const std::string& key) {
    std::ifstream in(fdinfo);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("lock:", 0) == 0 && line.find(" WRITE ") != std::string::npos &&
            (line + " ").find(key) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool HoldsAny(const std::string& process, const std::string& key) {
    const std::string folder = process + "/fdinfo";
    const Dir fds(::opendir(folder.c_str()));
    if (fds == nullptr) {
        return false; // gone, or another user's
    }
    while (const dirent* fd = ::readdir(fds.get())) {
        if (IsNumber(fd->d_name) && HoldsWriteLock(folder + "/" + fd->d_name, key)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<lock_holder> writer_lock_holder(const char* path) {
    struct stat info {};
    if (path == nullptr || ::stat(path, &info) != 0) {
        return std::nullopt;
    }
    const std::string key = LockKey(info);
    const Dir processes(::opendir("/proc"));
    if (processes == nullptr) {
        return std::nullopt;
    }
    while (const dirent* process = ::readdir(processes.get())) {
        const std::string where = std::string("/proc/") + process->d_name;
        if (!IsNumber(process->d_name) || !HoldsAny(where, key)) {
            continue;
        }
        lock_holder holder;
        holder.pid = int32(std::stol(process->d_name));
        std::ifstream comm(where + "/comm");
        std::getline(comm, holder.name);
        return holder;
    }
    return std::nullopt;
}
