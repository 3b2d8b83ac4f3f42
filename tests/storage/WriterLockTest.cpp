// SPDX-License-Identifier: GPL-3.0-or-later
// One writer at a time: a second writer of a file is refused before it changes a byte, in this
// program or another one, readers only ask, and the lock ends with the open file, also when its
// program is killed.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Entry.h"
#include "Errors.h"
#include "File.h"
#include "TestSupport.h"
#include "WriterLock.h"

namespace {

using testing_support::ReadBytes;
using testing_support::TempDir;

entry_ref RefFor(const std::filesystem::path& path) {
    entry_ref ref;
    EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK);
    return ref;
}

bool LockedAt(const std::filesystem::path& path) {
    bool locked = false;
    EXPECT_EQ(is_locked_for_writing(path.c_str(), &locked), B_OK);
    return locked;
}

TEST(WriterLock, ASecondWriterIsRefusedBeforeItTouchesAByte) {
    TempDir dir;
    const auto path = dir / "bank";
    testing_support::WriteText(path, "old contents");
    const entry_ref ref = RefFor(path);

    BFile first(&ref, B_READ_WRITE | B_LOCK_FOR_WRITING);
    ASSERT_EQ(first.InitCheck(), B_OK);
    EXPECT_TRUE(LockedAt(path));

    // Every way a writer may open it: emptying, creating, appending.
    for (uint32 mode : {B_READ_WRITE | B_ERASE_FILE, B_WRITE_ONLY | B_CREATE_FILE | B_ERASE_FILE,
                        B_WRITE_ONLY | B_OPEN_AT_END}) {
        BFile second(&ref, mode | B_LOCK_FOR_WRITING);
        EXPECT_EQ(second.InitCheck(), B_BUSY) << mode;
        EXPECT_EQ(second.Write("x", 1), B_NO_INIT);
    }
    EXPECT_EQ(testing_support::ReadBytes(path).size(), std::string("old contents").size());

    // Readers ask without standing in the way, and the holder sees no other writer.
    BFile reader(&ref, B_READ_ONLY);
    bool locked = false;
    ASSERT_EQ(reader.IsLockedForWriting(&locked), B_OK);
    EXPECT_TRUE(locked);
    ASSERT_EQ(first.IsLockedForWriting(&locked), B_OK);
    EXPECT_FALSE(locked);

    ASSERT_EQ(first.Close(), B_OK);
    EXPECT_FALSE(LockedAt(path));
    BFile after(&ref, B_READ_WRITE | B_ERASE_FILE | B_LOCK_FOR_WRITING);
    ASSERT_EQ(after.InitCheck(), B_OK);
    EXPECT_TRUE(ReadBytes(path).empty()); // emptied once the lock is its own
}

TEST(WriterLock, AReadOnlyOpenCannotTakeIt) {
    TempDir dir;
    testing_support::WriteText(dir / "bank", "x");
    const entry_ref ref = RefFor(dir / "bank");
    BFile reader(&ref, B_READ_ONLY | B_LOCK_FOR_WRITING);
    EXPECT_NE(reader.InitCheck(), B_OK);
    EXPECT_FALSE(LockedAt(dir / "bank"));
}

// A child holds the lock until told to go or killed; the parent is the other program.
class OtherProgram {
public:
    explicit OtherProgram(const std::filesystem::path& path) {
        int ready[2];
        int go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
            const char answer = fd >= 0 && lock_for_writing(fd) == B_OK ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            char c;
            (void)!::read(go[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        char answer = 0;
        locked_ = ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
        go_ = go[1];
    }
    ~OtherProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (go_ >= 0) {
            ::close(go_);
        }
    }
    bool Locked() const { return locked_; }
    void Kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool locked_ = false;
};

TEST(WriterLock, AnotherProgramsLockHoldsUntilItDies) {
    TempDir dir;
    const auto path = dir / "bank";
    OtherProgram other(path);
    ASSERT_TRUE(other.Locked());
    EXPECT_TRUE(LockedAt(path));
    const entry_ref ref = RefFor(path);
    BFile refused(&ref, B_READ_WRITE | B_LOCK_FOR_WRITING);
    EXPECT_EQ(refused.InitCheck(), B_BUSY);

    other.Kill();
    EXPECT_FALSE(LockedAt(path));
    BFile taken(&ref, B_READ_WRITE | B_LOCK_FOR_WRITING);
    EXPECT_EQ(taken.InitCheck(), B_OK);
}

TEST(WriterLock, TheLockIsOnTheFileTheNameStandsFor) {
    TempDir dir;
    testing_support::WriteText(dir / "old", "old");
    const entry_ref ref = RefFor(dir / "bank");
    std::filesystem::copy_file(dir / "old", dir / "bank");
    BFile holder(&ref, B_READ_WRITE | B_LOCK_FOR_WRITING);
    ASSERT_EQ(holder.InitCheck(), B_OK);
    // A new file renamed into the name is a different file: its writer is not refused.
    testing_support::WriteText(dir / "new", "new");
    std::filesystem::rename(dir / "new", dir / "bank");
    EXPECT_FALSE(LockedAt(dir / "bank"));
    BFile next(&ref, B_READ_WRITE | B_LOCK_FOR_WRITING);
    EXPECT_EQ(next.InitCheck(), B_OK);
}

TEST(WriterLock, Refusals) {
    bool locked = false;
    EXPECT_EQ(lock_for_writing(-1), B_BAD_VALUE);
    EXPECT_EQ(is_locked_for_writing(-1, &locked), B_BAD_VALUE);
    EXPECT_EQ(is_locked_for_writing("/nonexistent/bank", &locked), B_ENTRY_NOT_FOUND);
    BFile unset;
    EXPECT_EQ(unset.LockForWriting(), B_NO_INIT);
}

} // namespace
