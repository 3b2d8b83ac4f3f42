// SPDX-License-Identifier: GPL-3.0-or-later
#include "Replacement.h"

#include <cerrno>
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

namespace {

// Replaces a file by way of a partial file in the same folder. SetTo opens the folder and creates
// the partial file under a random name; others write it through the ref from GetPartialRef; Commit
// flushes it and renames it over the target, while Abandon unlinks it. The state in Impl decides
// which of these may still happen, and a mutex makes Commit and Abandon take turns, so whichever
// comes first wins. The destructor abandons whatever is still open.
constexpr std::string_view kPartial = "-partial-";
constexpr std::size_t kRandomLength = 6;
constexpr std::string_view kRandomLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// An owned descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    // The source is left with -1, so exactly one object closes the descriptor.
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
    // Both bounds are inclusive, hence the last index and not the size.
    std::uniform_int_distribution<std::size_t> pick(0, kRandomLetters.size() - 1);
    std::string letters;
    for (std::size_t i = 0; i < kRandomLength; ++i) {
        letters += kRandomLetters[pick(device)];
    }
    return letters;
}

// ".NAME.TAG-partial-" with NAME cut so that the whole leaf fits a file name.
std::string PartialPrefix(const std::string& target, const std::string& tag) {
    // The 2 stands for the two dots. With a tag of 4 letters, fixed is 2 + 4 + 9 + 6 = 21, which
    // leaves 255 - 21 = 234 bytes for NAME.
    const std::size_t fixed = 2 + tag.size() + kPartial.size() + kRandomLength;
    const std::size_t room = std::size_t(B_FILE_NAME_LENGTH) - 1 - fixed;
    return "." + target.substr(0, room) + "." + tag + std::string(kPartial);
}

} // namespace

// None leads to Open in SetTo, and Open to Committed or Abandoned. Both descriptors are held only
// while Open; names are looked up relative to folder, so renaming the folder meanwhile does no
// harm.
struct BReplacement::Impl {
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
        // Set even if the unlink then fails: removal is tried once, and a later Commit is refused.
        state = State::Abandoned;
        partial.Reset();
        // Needs the folder's descriptor, so that one is closed last.
        const int result = ::unlinkat(folder.Get(), partialLeaf.c_str(), 0);
        const int error = errno;
        folder.Reset();
        // A partial file that is already gone counts as removed.
        return result == 0 || error == ENOENT ? B_OK : status_from_errno(error);
    }
};

BReplacement::BReplacement() : impl_(std::make_unique<Impl>()) {}

BReplacement::~BReplacement() {
    Abandon();
}

status_t BReplacement::SetTo(const entry_ref* target, const char* tag) {
    // Before the lock, because Abandon takes the same mutex and std::mutex cannot be taken twice
    // by one thread.
    Abandon();
    const std::lock_guard<std::mutex> hold(impl_->mutex);
    Impl& impl = *impl_;
    impl.state = Impl::State::None;
    if (target == nullptr || tag == nullptr || *tag == '\0' || target->name.empty() ||
        target->name == "." || target->name == ".." || target->directory_path().empty()) {
        return impl.status = B_BAD_VALUE;
    }
    impl.folder =
        Descriptor(::open(target->directory_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (impl.folder.Get() < 0) {
        return impl.status = status_from_errno(errno);
    }
    impl.targetLeaf = target->name;
    const std::string prefix = PartialPrefix(target->name, tag);
    int fd = -1;
    // Only a name already in use is worth another try; any other error ends the loop at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        impl.partialLeaf = prefix + RandomLetters();
        // O_EXCL makes the check and the creation one step, so an existing file is never opened or
        // emptied.
        fd = ::openat(impl.folder.Get(), impl.partialLeaf.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno != EEXIST) {
            const int error = errno;
            impl.folder.Reset();
            return impl.status = status_from_errno(error);
        }
    }
    if (fd < 0) {
        impl.folder.Reset();
        return impl.status = B_FILE_EXISTS;
    }
    impl.partial = Descriptor(fd);
    // Set before the ref is made, since Remove deletes the partial file only in this state.
    impl.state = Impl::State::Open;
    const std::string folderPath = target->directory_path();
    const std::string partialPath =
        folderPath == "/" ? "/" + impl.partialLeaf : folderPath + "/" + impl.partialLeaf;
    if (status_t status = get_ref_for_path(partialPath.c_str(), &impl.partialRef); status != B_OK) {
        // Remove and not Abandon: the mutex is already held.
        impl.Remove();
        return impl.status = status;
    }
    return impl.status = B_OK;
}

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

status_t BReplacement::Commit() {
    const std::lock_guard<std::mutex> hold(impl_->mutex);
    Impl& impl = *impl_;
    if (impl.state != Impl::State::Open) {
        // B_NO_INIT if SetTo never succeeded; B_NOT_ALLOWED after a commit as well as after an
        // abandon.
        return impl.state == Impl::State::None ? B_NO_INIT : B_NOT_ALLOWED;
    }
    // The new file stands in for the old one: the same permissions, not the creator's. Given
    // only now, so that a target that is read-only does not keep its writer out.
    struct stat old {};
    // If there is no target yet, or it is not a regular file, the partial file keeps the mode it
    // was created with. The mask 0777 leaves out the set-user-ID, set-group-ID and sticky bits.
    if (::fstatat(impl.folder.Get(), impl.targetLeaf.c_str(), &old, 0) == 0 &&
        S_ISREG(old.st_mode)) {
        ::fchmod(impl.partial.Get(), old.st_mode & 0777);
    }
    // Comes before the rename, or a crash could leave the target's name on contents that never
    // reached the device. fsync covers the file, including what was written through other
    // descriptors. On failure the state stays Open, so the caller can commit again or abandon.
    if (::fsync(impl.partial.Get()) != 0) {
        return status_from_errno(errno);
    }
    if (::renameat(impl.folder.Get(), impl.partialLeaf.c_str(), impl.folder.Get(),
                   impl.targetLeaf.c_str()) != 0) {
        return status_from_errno(errno);
    }
    // From here the target is replaced, whatever the folder's flush says: an error from it means
    // only that the new name may not survive a crash.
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
    // The 2 is the leading dot and at least one letter of NAME.
    if (leaf.size() < 2 + suffix.size() + kRandomLength || leaf[0] != '.') {
        return false;
    }
    // Counted from the end, as NAME may contain dots: for ".a.txt.dl-partial-Ab3xYz" and tag "dl"
    // this is 24 - 6 - 12 = 6, and the target is the 5 letters from 1, "a.txt".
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
