// SPDX-License-Identifier: GPL-3.0-or-later
// Banks that cannot be created: a read-only mount, a folder the writer may not write (root
// without its capabilities, and another user), an immutable or append-only file, an immutable
// folder, a missing folder, a file where the folder should be, a full disk and a file-size
// limit at creation, a name that links to a device or into nowhere. In every case no bank is
// reported open, the user is told why, a drop brings no sample in, and nothing is left behind.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

#include "Build.h"
#include "Mounts.h"
#include "Samples.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "newbank";

// A folder made ready for one case, and what must hold of it afterwards.
struct Prepared {
    fs::path folder;
    std::vector<std::string> prefix; // what the driver runs under
    std::unique_ptr<faults::ScopedMount> mount;
    std::function<void()> undo; // run before the folder is removed
    // Empty when the folder was left as it must be; by default: no file of the bank's name.
    std::function<std::string()> leftOver;
    std::string skip; // why this case cannot run here
};

std::string NoBankIn(const fs::path& folder) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(folder / kName, ignored)) ? "a file was left behind" : "";
}

// A file that the bank would replace, with bytes that must survive.
std::function<std::string()> Untouched(const fs::path& path) {
    const std::string text = "an older file\n";
    testing_support::WriteText(path, text);
    return [path, text] {
        const auto bytes = testing_support::ReadBytes(path);
        return std::string(bytes.begin(), bytes.end()) == text ? "" : "the older file changed";
    };
}

bool Chattr(const std::string& flags, const fs::path& path, std::string& why) {
    faults::ChildPlan plan;
    plan.argv = {"chattr", flags, path.string()};
    plan.timeout = std::chrono::seconds(10);
    try {
        const faults::ChildResult result = faults::RunChild(plan);
        if (!result.Succeeded()) {
            why = "chattr " + flags + " cannot be set here: " + result.err;
            return false;
        }
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
    return true;
}

using Preparer = std::function<void(const fs::path& base, Prepared& case_)>;

Preparer WithAttribute(const std::string& flag, bool onFolder) {
    return [flag, onFolder](const fs::path& base, Prepared& c) {
        c.folder = base / "folder";
        fs::create_directory(c.folder);
        const fs::path target = onFolder ? c.folder : c.folder / kName;
        if (!onFolder) {
            c.leftOver = Untouched(target);
        }
        if (!Chattr("+" + flag, target, c.skip)) {
            return;
        }
        c.undo = [flag, target] {
            std::string ignored;
            Chattr("-" + flag, target, ignored);
        };
    };
}

struct Case {
    const char* label;
    Preparer prepare;
    const char* reason; // in what the application says
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"read_only_mount",
         [](const fs::path& base, Prepared& c) {
             c.mount = faults::ScopedMount::Tmpfs(base / "ro", "size=1m", true, c.skip);
             c.folder = base / "ro";
         },
         "Read-only file system"},
        {"folder_not_writable_root_without_capabilities",
         [](const fs::path& base, Prepared& c) {
             c.folder = base / "locked";
             fs::create_directory(c.folder);
             fs::permissions(c.folder, fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
             if (!testing_support::RunningAsRoot()) {
                 c.skip = "needs root, whose capabilities setpriv then drops";
             }
             c.prefix = {"setpriv", "--bounding-set", "-all", "--inh-caps", "-all"};
         },
         "Permission denied"},
        {"folder_not_writable_other_user",
         [](const fs::path& base, Prepared& c) {
             c.folder = base / "locked";
             fs::create_directory(c.folder);
             fs::permissions(base, fs::perms::all, fs::perm_options::add);
             fs::permissions(c.folder, fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
             if (!testing_support::RunningAsRoot()) {
                 c.skip = "needs root to become another user";
             }
             c.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
         },
         "Permission denied"},
        {"immutable_file", WithAttribute("i", false), "Operation not permitted"},
        {"append_only_file", WithAttribute("a", false), "Operation not permitted"},
        {"immutable_folder", WithAttribute("i", true), "Operation not permitted"},
        {"missing_folder", [](const fs::path& base, Prepared& c) { c.folder = base / "gone"; },
         "No such file or directory"},
        {"folder_is_a_file",
         [](const fs::path& base, Prepared& c) {
             c.folder = base / "plain";
             testing_support::WriteText(c.folder, "not a folder\n");
             c.leftOver = [] { return std::string(); };
         },
         "Not a directory"},
        {"disk_full_at_creation",
         [](const fs::path& base, Prepared& c) {
             c.mount = faults::ScopedMount::Tmpfs(base / "full", "size=16k", false, c.skip);
             c.folder = base / "full";
             if (c.mount != nullptr) {
                 std::ofstream filler(c.folder / "filler", std::ios::binary);
                 const std::string block(4096, 'x');
                 for (int i = 0; i < 8 && filler; ++i) {
                     filler << block;
                 }
             }
         },
         "No space left on device"},
        {"no_inodes_left",
         [](const fs::path& base, Prepared& c) {
             c.mount =
                 faults::ScopedMount::Tmpfs(base / "inodes", "size=1m,nr_inodes=4", false, c.skip);
             c.folder = base / "inodes";
             for (int i = 0; c.mount != nullptr && i < 8; ++i) {
                 std::ofstream(c.folder / ("f" + std::to_string(i)));
             }
         },
         "No space left on device"},
        {"file_size_limit_below_the_header",
         [](const fs::path& base, Prepared& c) {
             c.folder = base;
             c.prefix = {"prlimit", "--fsize=10"};
         },
         "File too large"},
        {"name_links_to_a_device",
         [](const fs::path& base, Prepared& c) {
             c.folder = base;
             fs::create_symlink("/dev/full", base / kName);
             c.leftOver = [link = base / kName] {
                 return fs::is_symlink(link) && fs::read_symlink(link) == "/dev/full"
                            ? ""
                            : "the link was changed";
             };
         },
         "cannot create bank"},
        {"name_links_into_a_missing_folder",
         [](const fs::path& base, Prepared& c) {
             c.folder = base;
             fs::create_symlink(base / "nowhere" / "bank", base / kName);
             c.leftOver = [base] {
                 std::error_code ignored;
                 return fs::exists(base / "nowhere", ignored) ? "the missing folder was made" : "";
             };
         },
         "No such file or directory"},
    };
    return cases;
}

// One test a case, so that each case passes or fails on its own, and one that cannot be made
// here is skipped with the reason in its result.
class OpenFailure : public testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        samples_ = std::make_unique<testing_support::TempDir>();
        faults::MakeWav(Sample(), 0.05);
    }
    static void TearDownTestSuite() { samples_.reset(); }
    static fs::path Sample() { return *samples_ / "kick.wav"; }

private:
    static std::unique_ptr<testing_support::TempDir> samples_;
};

std::unique_ptr<testing_support::TempDir> OpenFailure::samples_;

TEST_P(OpenFailure, NoBankIsReportedOpen) {
    const Case& c = GetParam();
    testing_support::TempDir dir;
    Prepared prepared;
    c.prepare(dir.path(), prepared);
    if (!prepared.skip.empty()) {
        if (prepared.undo) {
            prepared.undo();
        }
        GTEST_SKIP() << prepared.skip;
    }
    faults::BuildPlan plan;
    plan.folder = prepared.folder;
    plan.name = kName;
    plan.files = {Sample()};
    plan.prefix = prepared.prefix;
    const faults::BuildRun run = faults::RunBuild(plan);
    const std::string left = prepared.leftOver ? prepared.leftOver() : NoBankIn(prepared.folder);
    if (prepared.undo) {
        prepared.undo();
    }
    prepared.mount.reset();

    EXPECT_TRUE(run.child.Succeeded() && run.closed && run.reported) << run.Describe();
    EXPECT_FALSE(run.opened) << run.Describe();
    EXPECT_TRUE(run.added.empty()) << "a drop without a bank brought a sample in";
    EXPECT_NE(run.child.err.find("cannot create bank"), std::string::npos) << run.Describe();
    EXPECT_NE(run.child.err.find(c.reason), std::string::npos)
        << "expected the reason \"" << c.reason << "\"\n"
        << run.Describe();
    EXPECT_EQ(left, "");
}

INSTANTIATE_TEST_SUITE_P(EachCase, OpenFailure, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& row) { return row.param.label; });

// A save answer whose folder reference leads nowhere (here the folder and its parent are
// missing, so that no reference to it can be made): the bank must not be made in the
// application's working folder instead.
TEST(OpenFails, UnreachableFolderOpensNoBankInTheWorkingFolder) {
    testing_support::TempDir dir;
    const fs::path work = dir / "work";
    fs::create_directory(work);
    faults::BuildPlan plan;
    plan.folder = dir / "gone" / "deeper";
    plan.name = kName;
    plan.workDir = work;
    const faults::BuildRun run = faults::RunBuild(plan);
    EXPECT_TRUE(run.child.Succeeded() && run.closed) << run.Describe();
    EXPECT_FALSE(run.opened) << run.Describe();
    EXPECT_TRUE(fs::is_empty(work)) << "the bank was made in the working folder";
    EXPECT_NE(run.child.err.find("cannot create bank"), std::string::npos) << run.Describe();
}

} // namespace
