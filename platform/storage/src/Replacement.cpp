// SPDX-License-Identifier: GPL-3.0-or-later
#include "Replacement.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "Entry.h"
#include "Errors.h"
#include "StorageDefs.h"
#include "WriterLock.h"

namespace {

// Writes a file's new contents under a hidden partial name in the target's folder, then renames it
// over the target, so that the target's name leads to either the old file or the finished new one.
// SetTo creates the partial and can lock it, GetPartialRef tells a writer where it is, and Commit
// or Abandon ends it; the state in Impl, guarded by its mutex, decides which of these still act.
// The writer lock ties this to the cleanup side: FindPartials reports whether a leftover's writer
// still holds it, and RemoveIfStale deletes a leftover only after taking that lock itself.
constexpr std::string_view kPartial = "-partial-";
constexpr std::size_t kRandomLength = 6;
// Both the source of new names and the test in IsPartialName: a letter dropped here would make
// partials already on disk unrecognizable.
constexpr std::string_view kRandomLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// An owned descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    // Moving leaves -1 behind, so that just one of the two objects closes the descriptor.
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int Get() const { return fd_; }
    void Reset() {
        // 0 is a valid descriptor, so only negative values count as empty; a second Reset does
        // nothing.
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

std::string RandomLetters() {
    std::random_device device;
    // The bounds are inclusive, hence the - 1: indexes 0 to 61 for the 62 letters, which gives
    // 62^6, about 57 billion, endings.
    std::uniform_int_distribution<std::size_t> pick(0, kRandomLetters.size() - 1);
    std::string letters;
    for (std::size_t i = 0; i < kRandomLength; ++i) {
        letters += kRandomLetters[pick(device)];
    }
    return letters;
}

// ".NAME.TAG-partial-" with NAME cut so that the whole leaf fits a file name.
std::string PartialPrefix(const std::string& target, const std::string& tag) {
    // The 2 counts the two dots. With the tag "tmp" this is 2 + 3 + 9 + 6 = 20 bytes, and the
    // target "song" gives the prefix ".song.tmp-partial-".
    const std::size_t fixed = 2 + tag.size() + kPartial.size() + kRandomLength;
    const std::size_t room = std::size_t(B_FILE_NAME_LENGTH) - 1 - fixed;
    return "." + target.substr(0, room) + "." + tag + std::string(kPartial);
}

// Inode numbers are unique only within one device, so both must agree.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether leaf in folder still names the file open on fd.
bool StillNamed(int folder, const std::string& leaf, int fd) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 &&
           ::fstatat(folder, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           SameFile(opened, named);
}

// Takes the writer lock of the new partial file on fd, then makes sure that its name was not
// removed in between by someone who took it for a dead writer's: B_OK, B_BUSY to try another
// name, or why the lock cannot be had.
status_t HoldNew(int folder, const std::string& leaf, int fd) {
    const status_t status = lock_for_writing(fd);
    // Where the file system has no such locks, the partial is used without one; the name is
    // checked all the same.
    if (status != B_OK && status != B_UNSUPPORTED) {
        return status;
    }
    return StillNamed(folder, leaf, fd) ? B_OK : B_BUSY;
}

// Takes the name target for the file at partial only while nothing has it.
int RenameNoReplace(int folder, const char* partial, const char* target) {
    if (::renameat2(folder, partial, folder, target, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // Any other error, EEXIST for a taken target among them, is the answer itself and must not
    // lead to the fallback.
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    // A file system that cannot rename so: a second name refuses a taken one as well.
    if (::linkat(folder, partial, folder, target, 0) != 0) {
        return -1;
    }
    ::unlinkat(folder, partial, 0); // left, it would be a second name of the bank, found stale
    return 0;
}

// Builds the prefix anew, cut included, so that the partial of a very long target name is still
// matched. The exact length keeps out names with something more behind the prefix.
bool IsPartialFor(const std::string& leaf, const std::string& target, const char* tag) {
    const std::string prefix = PartialPrefix(target, tag);
    return leaf.size() == prefix.size() + kRandomLength &&
           leaf.compare(0, prefix.size(), prefix) == 0 && BReplacement::IsPartialName(leaf, tag);
}

} // namespace

struct BReplacement::Impl {
    // Only Open owns a partial on disk. None and Abandoned have nothing to remove, and Committed
    // has given the file away under the target's name.
    enum class State { None, Open, Committed, Abandoned };

    std::mutex mutex; // Abandon may come from a thread of its own
    State state = State::None;
    status_t status = B_NO_INIT;
    Descriptor folder;
    Descriptor partial;
    std::string targetLeaf;
    std::string partialLeaf;
    entry_ref partialRef;

    // Under mutex.
    status_t Remove() {
        if (state != State::Open) {
            return state == State::Committed ? B_NOT_ALLOWED : B_OK;
        }
        state = State::Abandoned;
        partial.Reset();
        // Closing the partial has already let go of its lock, so a cleaner may delete it first;
        // ENOENT therefore counts as success.
        const int result = ::unlinkat(folder.Get(), partialLeaf.c_str(), 0);
        const int error = errno;
        folder.Reset();
        return result == 0 || error == ENOENT ? B_OK : status_from_errno(error);
    }
};

BReplacement::BReplacement() : impl_(std::make_unique<Impl>()) {}

// After a Commit this is refused inside Remove, and the committed file stays.
BReplacement::~BReplacement() {
    Abandon();
}

// Drops any earlier partial, then creates a new one beside the target, where a rename cannot cross
// file systems. With holdPartial false no lock is taken here, so FindPartials can report the
// partial as Gone unless its writer locks it.
status_t BReplacement::SetTo(const entry_ref* target, const char* tag, bool holdPartial) {
    // Comes before the guard because Abandon takes the same mutex, which is not recursive.
    Abandon();
    const std::lock_guard<std::mutex> hold(impl_->mutex);
    Impl& impl = *impl_;
    impl.state = Impl::State::None;
    if (target == nullptr || tag == nullptr || *tag == '\0' || target->name.empty() ||
        target->name == "." || target->name == ".." || target->directory_path().empty()) {
        return impl.status = B_BAD_VALUE;
    }
    // Kept open until the end: creating, renaming and unlinking go through this descriptor, and
    // stay in the same folder even if its path is renamed.
    impl.folder =
        Descriptor(::open(target->directory_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (impl.folder.Get() < 0) {
        return impl.status = status_from_errno(errno);
    }
    impl.targetLeaf = target->name;
    const std::string prefix = PartialPrefix(target->name, tag);
    int fd = -1;
    // O_EXCL makes a taken name fail with EEXIST, which costs one attempt, as does a B_BUSY from
    // HoldNew. Any other failure ends the loop at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        impl.partialLeaf = prefix + RandomLetters();
        fd = ::openat(impl.folder.Get(), impl.partialLeaf.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno != EEXIST) {
            // Saved first, since closing the folder may change errno.
            const int error = errno;
            impl.folder.Reset();
            return impl.status = status_from_errno(error);
        }
        if (fd >= 0 && holdPartial) {
            if (const status_t held = HoldNew(impl.folder.Get(), impl.partialLeaf, fd);
                held != B_OK) {
                ::close(fd);
                fd = -1;
                // On B_BUSY the name is gone or in another's hands, so it is left alone; on any
                // other failure the file just created is removed.
                if (held != B_BUSY) {
                    ::unlinkat(impl.folder.Get(), impl.partialLeaf.c_str(), 0);
                    impl.folder.Reset();
                    return impl.status = held;
                }
            }
        }
    }
    if (fd < 0) {
        impl.folder.Reset();
        return impl.status = B_FILE_EXISTS;
    }
    impl.partial = Descriptor(fd);
    impl.state = Impl::State::Open;
    const std::string folderPath = target->directory_path();
    const std::string partialPath =
        folderPath == "/" ? "/" + impl.partialLeaf : folderPath + "/" + impl.partialLeaf;
    if (status_t status = get_ref_for_path(partialPath.c_str(), &impl.partialRef); status != B_OK) {
        // Remove rather than Abandon, because the mutex is already held.
        impl.Remove();
        return impl.status = status;
    }
    return impl.status = B_OK;
}

// Tells how the last SetTo went; Commit and Abandon do not change it.
status_t BReplacement::InitCheck() const {
    return impl_->status;
}

status_t BReplacement::GetPartialRef(entry_ref* ref) const {
    if (ref == nullptr) {
        return B_BAD_VALUE;
    }
    const std::lock_guard<std::mutex> hold(impl_->mutex);
    if (impl_->state != Impl::State::Open) {
        return B_NO_INIT;
    }
    *ref = impl_->partialRef;
    return B_OK;
}

status_t BReplacement::Commit(bool replace) {
    const std::lock_guard<std::mutex> hold(impl_->mutex);
    Impl& impl = *impl_;
    if (impl.state != Impl::State::Open) {
        return impl.state == Impl::State::None ? B_NO_INIT : B_NOT_ALLOWED;
    }
    // The new file stands in for the old one: the same permissions, not the creator's. Given
    // only now, so that a target that is read-only does not keep its writer out.
    struct stat old {};
    if (::fstatat(impl.folder.Get(), impl.targetLeaf.c_str(), &old, 0) == 0 &&
        S_ISREG(old.st_mode)) {
        ::fchmod(impl.partial.Get(), old.st_mode & 0777);
    }
    // The contents must reach the disk before the name does, or a crash could leave the target
    // naming an incomplete file. A failure here or in the rename keeps the state Open, so the
    // caller can commit again or abandon.
    if (::fsync(impl.partial.Get()) != 0) {
        return status_from_errno(errno);
    }
    const int renamed = replace ? ::renameat(impl.folder.Get(), impl.partialLeaf.c_str(),
                                             impl.folder.Get(), impl.targetLeaf.c_str())
                                : RenameNoReplace(impl.folder.Get(), impl.partialLeaf.c_str(),
                                                  impl.targetLeaf.c_str());
    if (renamed != 0) {
        return status_from_errno(errno);
    }
    // Set before the folder is synced: from the rename on the target is the new file, and an error
    // from that sync no longer means that the old one is in place.
    impl.state = Impl::State::Committed;
    impl.partial.Reset();
    const int result = ::fsync(impl.folder.Get());
    const int error = errno;
    impl.folder.Reset();
    return result == 0 ? B_OK : status_from_errno(error);
}

status_t BReplacement::Abandon() {
    const std::lock_guard<std::mutex> hold(impl_->mutex);
    return impl_->Remove();
}

bool BReplacement::IsPartialName(const std::string& leaf, const char* tag, std::string* target) {
    if (tag == nullptr) {
        return false;
    }
    const std::string suffix = "." + std::string(tag) + std::string(kPartial);
    // At least one byte of NAME must stand between the leading dot and the suffix; the check also
    // keeps the subtraction below from wrapping.
    if (leaf.size() < 2 + suffix.size() + kRandomLength || leaf[0] != '.') {
        return false;
    }
    // Measured from the end, since NAME may hold dots or even the suffix itself. For
    // ".a.tmp-partial-Ab3dE9" and the tag "tmp" that is 21 - 6 - 13 = 2, and the target is "a". A
    // name that PartialPrefix cut comes back cut.
    const std::size_t suffixAt = leaf.size() - kRandomLength - suffix.size();
    if (leaf.compare(suffixAt, suffix.size(), suffix) != 0) {
        return false;
    }
    for (std::size_t i = leaf.size() - kRandomLength; i < leaf.size(); ++i) {
        if (kRandomLetters.find(leaf[i]) == std::string_view::npos) {
            return false;
        }
    }
    if (target != nullptr) {
        *target = leaf.substr(1, suffixAt - 1);
    }
    return true;
}

std::vector<BReplacement::Leftover> BReplacement::FindPartials(const entry_ref* target,
                                                               const char* tag) {
    std::vector<Leftover> found;
    if (target == nullptr || tag == nullptr || target->name.empty()) {
        return found;
    }
    DIR* folder = ::opendir(target->directory_path().c_str());
    if (folder == nullptr) {
        return found;
    }
    while (const dirent* entry = ::readdir(folder)) {
        const std::string leaf = entry->d_name;
        if (!IsPartialFor(leaf, target->name, tag)) {
            continue;
        }
        // Stays Unknown when the lock cannot be queried, so that a caller does not take such a
        // file for abandoned.
        Leftover leftover{leaf, Writer::Unknown};
        const Descriptor fd(::openat(::dirfd(folder), leaf.c_str(),
                                     O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        // Passes over what vanished since readdir listed it, as well as links, FIFOs and folders;
        // O_NONBLOCK keeps the open from waiting on a FIFO.
        if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
            continue;
        }
        if (bool locked = false; is_locked_for_writing(fd.Get(), &locked) == B_OK) {
            leftover.writer = locked ? Writer::Live : Writer::Gone;
        }
        found.push_back(leftover);
    }
    ::closedir(folder);
    // readdir promises no order; sorting makes the result repeatable.
    std::sort(found.begin(), found.end(),
              [](const Leftover& a, const Leftover& b) { return a.leaf < b.leaf; });
    return found;
}

status_t BReplacement::RemoveIfStale(const entry_ref* target, const char* tag,
                                     const std::string& leaf) {
    if (target == nullptr || tag == nullptr || !IsPartialFor(leaf, target->name, tag)) {
        return B_BAD_VALUE;
    }
    const Descriptor folder(
        ::open(target->directory_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) {
        return status_from_errno(errno);
    }
    // Opened for writing because a write lock needs a writable descriptor; FindPartials, which
    // only asks, makes do with a read-only one.
    const Descriptor fd(
        ::openat(folder.Get(), leaf.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &info) != 0) {
        return status_from_errno(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return B_BAD_VALUE;
    }
    // Held by this open file, the lock keeps a writer from starting on it meanwhile; a writer
    // that created it a moment ago and lost it finds its name gone and picks another.
    if (const status_t status = lock_for_writing(fd.Get()); status != B_OK) {
        // B_BUSY means that a writer is alive. B_UNSUPPORTED also ends here: without a lock
        // nothing shows that the writer is gone, and the file is kept.
        return status;
    }
    if (!StillNamed(folder.Get(), leaf, fd.Get())) {
        return B_OK; // someone else removed or replaced it
    }
    return ::unlinkat(folder.Get(), leaf.c_str(), 0) == 0 ? B_OK : status_from_errno(errno);
}
