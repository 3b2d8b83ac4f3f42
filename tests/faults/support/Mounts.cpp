// SPDX-License-Identifier: GPL-3.0-or-later
#include "Mounts.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include "Child.h"

namespace faults {

// Gives tests short-lived file systems of a chosen size, mounted in a namespace private to the
// process where the system allows it. Both factories first try PrivateMounts, then create the
// target folder and mount on it; on a refused mount they return null and put the reason in why.
// The returned object unmounts its target when destroyed.
bool PrivateMounts(std::string& why) {
    // -1 means not tried yet, 0 refused and 1 done. The outcome and its reason are kept, so later
    // calls repeat the answer instead of making another namespace.
    static int done = -1;
    static std::string reason;
    if (done < 0) {
        // A new namespace starts as a copy whose mounts may still share events with the original,
        // so unsharing alone is not enough; the recursive private mark on "/" cuts that tie.
        if (::unshare(CLONE_NEWNS) != 0) {
            reason = std::string("unshare: ") + std::strerror(errno);
            done = 0;
        } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            reason = std::string("making mounts private: ") + std::strerror(errno);
            done = 0;
        } else {
            done = 1;
        }
    }
    why = reason;
    return done == 1;
}

std::unique_ptr<ScopedMount> ScopedMount::Tmpfs(const std::filesystem::path& target,
                                                const std::string& options, bool readOnly,
                                                std::string& why) {
    // A refusal is not final: the mount below is tried regardless, and its own error decides.
    std::string ignored;
    PrivateMounts(ignored);
    std::filesystem::create_directories(target);
    const unsigned long flags = MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    if (::mount("kadrimo-test", target.c_str(), "tmpfs", flags, options.c_str()) != 0) {
        why = "cannot mount a tmpfs here (" + std::string(std::strerror(errno)) + ")";
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique. The object is made after the
    // mount succeeded, so its destructor has something to unmount.
    return std::unique_ptr<ScopedMount>(new ScopedMount(target));
}

std::unique_ptr<ScopedMount> ScopedMount::Ext4Image(const std::filesystem::path& image,
                                                    std::uintmax_t size,
                                                    const std::filesystem::path& target,
                                                    std::string& why) {
    std::string ignored;
    PrivateMounts(ignored);
    std::filesystem::create_directories(target);
    {
        // A missing image is no error; removing an old one makes mkfs start from a new file.
        std::error_code error;
        std::filesystem::remove(image, error);
    }
    ChildPlan make;
    // 1 KiB blocks, no reserve and no journal: a small file system whose room is nearly all
    // the bank's.
    make.argv = {"mkfs.ext4",
                 "-q",
                 "-F",
                 "-b",
                 "1024",
                 "-m",
                 "0",
                 "-N",
                 "64",
                 "-O",
                 "^has_journal",
                 image.string(),
                 std::to_string(size / 1024)};
    make.timeout = std::chrono::seconds(30);
    ChildResult made;
    // RunChild throws when mkfs.ext4 is not found, and that becomes a reason for the caller to
    // skip.
    try {
        made = RunChild(make);
    } catch (const std::exception& e) {
        why = std::string("no mkfs.ext4: ") + e.what();
        return nullptr;
    }
    if (!made.Succeeded()) {
        why = "mkfs.ext4 failed: " + made.err;
        return nullptr;
    }
    // The mount program is used rather than the system call because its loop option also attaches
    // the image to a loop device.
    ChildPlan mount;
    mount.argv = {"mount",        "-t",           "ext4", "-o", "loop,nosuid,nodev",
                  image.string(), target.string()};
    mount.timeout = std::chrono::seconds(30);
    const ChildResult mounted = RunChild(mount);
    if (!mounted.Succeeded()) {
        why = "cannot mount an ext4 image on a loop device here (" + mounted.err + ")";
        return nullptr;
    }
    return std::unique_ptr<ScopedMount>(new ScopedMount(target));
}

ScopedMount::~ScopedMount() {
    // Lazily: a child that still holds a file open must not keep the folder mounted.
    ::umount2(target_.c_str(), MNT_DETACH);
}

std::uintmax_t ScopedMount::Available() const {
    struct statvfs info {};
    if (::statvfs(target_.c_str(), &info) != 0) {
        return 0;
    }
    // Blocks open to unprivileged users times the fragment size: 16 blocks of 4096 bytes give
    // 65536. A failed query above counts as no room.
    return std::uintmax_t(info.f_bavail) * info.f_frsize;
}

} // namespace faults
