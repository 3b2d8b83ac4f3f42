// SPDX-License-Identifier: GPL-3.0-or-later
// A bank takes its name only whole. A build killed at any moment leaves nothing under the
// name but the old bank, and a partial file beside it whose lock is free: verify and repair
// name it, the next build removes it. A signal that comes once the new bank has its name no
// longer stops the command: it finishes and says so by its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "BankReader.h"
#include "Build.h"
#include "Child.h"
#include "Samples.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using faults::Fault;
using faults::RunQorbank;
using faults::ShimRun;
using testing_support::ReadBytes;
using testing_support::TempDir;

// Matches the marker anywhere in a leaf, so it finds the partial files of whichever bank in the
// folder. The sorted result lets two listings be compared directly.
std::vector<std::string> PartialsIn(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string leaf = entry.path().filename().string();
        if (leaf.find(".qorbank-partial-") != std::string::npos) {
            found.push_back(leaf);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Starts the program through RunChild alone, with no watched file and no fault. The tests use it
// for a plain build and for the commands that follow a killed one.
faults::ChildResult Qorbank(const std::vector<std::string>& args) {
    faults::ChildPlan plan;
    plan.argv = {faults::QorbankProgram().string()};
    plan.argv.insert(plan.argv.end(), args.begin(), args.end());
    return faults::RunChild(plan);
}

// A bank that cannot be read, is not well-formed or has bytes after its end counts as 0 samples.
// The cases that compare the count expect 1 or more, so 0 cannot pass for success.
std::size_t WholeSamples(const fs::path& path) {
    bank::Layout layout;
    std::string error;
    if (!bank::ReadBank(path, layout, error) || layout.verdict != bank::Verdict::WellFormed ||
        layout.trailingBytes > 0) {
        return 0;
    }
    return layout.samples.size();
}

class TakingTheName : public testing::Test {
protected:
    void SetUp() override {
        sounds_ = faults::MakeShortSamples(dir_.path());
        for (const fs::path& sound : sounds_) {
            inputs_.push_back(sound.string());
        }
    }

    // The arguments of a build of all the sounds, in a fixed order, so that repeated builds can be
    // compared byte for byte. The tests set force when a bank already stands under the name.
    std::vector<std::string> Build(const fs::path& bank, bool force = false) const {
        std::vector<std::string> args{"build"};
        if (force) {
            args.push_back("-f");
        }
        args.push_back(bank.string());
        args.insert(args.end(), inputs_.begin(), inputs_.end());
        return args;
    }

    TempDir dir_;
    std::vector<fs::path> sounds_;
    std::vector<std::string> inputs_;
};

// Killed at each of these points, in a new bank and in a rebuild over an old one.
TEST_F(TakingTheName, AKilledBuildLeavesOnlyAStalePartialFile) {
    const fs::path bank = dir_ / "new.qorbank";
    const std::string watched = ".new.qorbank.qorbank-partial-*";
    const ShimRun clean = RunQorbank(Build(bank), watched);
    ASSERT_TRUE(clean.child.Succeeded()) << clean.child.err;
    const std::vector<std::uint8_t> old = ReadBytes(bank);
    // Counts from the undisturbed run turn moments into call numbers: the last write is number
    // writes. The killed builds take the same inputs, so the numbers still fit.
    const long writes = clean.Count("write");
    const long flushes = clean.Count("fsync");
    // With more than four writes, writes / 2 falls strictly between the first and the last: 9
    // writes would give kills at 1, 4 and 9.
    ASSERT_GT(writes, 4);
    ASSERT_EQ(clean.Count("rename"), 1);

    struct Moment {
        const char* label;
        Fault fault;
    };
    const Moment moments[] = {
        {"before the header", {"write", 1, "kill"}},
        {"halfway through a sound", {"write", writes / 2, "kill-mid"}},
        {"before the end record", {"write", writes, "kill"}},
        {"before the last flush", {"fsync", flushes, "kill"}},
        {"just before the rename", {"rename", 1, "kill"}},
    };
    for (const bool existing : {false, true}) {
        for (const Moment& moment : moments) {
            SCOPED_TRACE(std::string(existing ? "rebuild, " : "new bank, ") + moment.label);
            // Puts the starting state back: the old bank under the name, or nothing. No partial
            // file is there either, because the build that ends each round removes it, and the
            // count of exactly one below depends on that.
            if (existing) {
                testing_support::WriteBytes(bank, old);
            } else {
                fs::remove(bank);
            }
            const ShimRun killed = RunQorbank(Build(bank, existing), watched, moment.fault);
            ASSERT_TRUE(killed.Killed()) << killed.child.Describe() << killed.child.err;
            EXPECT_EQ(fs::exists(bank), existing) << "nothing under the name but the old bank";
            if (existing) {
                EXPECT_EQ(ReadBytes(bank), old);
            }
            const std::vector<std::string> left = PartialsIn(dir_.path());
            ASSERT_EQ(left.size(), 1u);
            // The messages name the file by its path, so the leaf from the listing is joined to
            // the folder again.
            const std::string partial = (dir_ / left[0]).string();

            const std::string named = partial + " was left by a writer of " + bank.string() +
                                      " that was stopped; the next build of it removes the file";
            const faults::ChildResult verify = Qorbank({"verify", bank.string()});
            // The note about the partial file is wanted in both cases, but the status speaks of
            // the bank: 0 when the old one is there, 2 when there is none.
            EXPECT_EQ(verify.exitCode, existing ? 0 : 2) << verify.err;
            EXPECT_NE(verify.err.find(named), std::string::npos) << verify.err;
            const faults::ChildResult repair = Qorbank({"repair", bank.string()});
            EXPECT_EQ(repair.exitCode, existing ? 0 : 2) << repair.err;
            EXPECT_NE(repair.err.find(named), std::string::npos) << repair.err;
            EXPECT_EQ(PartialsIn(dir_.path()), left) << "reading and repairing remove nothing";

            // The next build of the bank needs no --force for a bank that never was.
            const faults::ChildResult next = Qorbank(Build(bank, existing));
            EXPECT_TRUE(next.Succeeded()) << next.Describe() << next.err;
            EXPECT_NE(next.err.find("qorbank build: removed " + partial + ", left by a writer of " +
                                    bank.string() + " that was stopped"),
                      std::string::npos)
                << next.err;
            EXPECT_TRUE(PartialsIn(dir_.path()).empty());
            // This build has the same inputs as the clean one, so its bank must have the same
            // bytes, whether new or rebuilt.
            EXPECT_EQ(ReadBytes(bank), old);
        }
    }
}

// What a signal does at the rename that puts the new bank in place, and before it.
TEST_F(TakingTheName, ASignalOnceTheNewBankIsInPlaceIsLetGo) {
    const fs::path kit = dir_ / "kit.qorbank";
    ASSERT_TRUE(Qorbank(Build(kit)).Succeeded());
    const std::vector<std::uint8_t> original = ReadBytes(kit);
    const fs::path out = dir_ / "out.qorbank";

    struct Case {
        const char* label;
        std::vector<std::string> args;
        const char* target; // the leaf of the bank written
        Fault fault;
        bool finishes;          // exit 0 with the new bank; else ended by the signal
        std::size_t newSamples; // in the target, when it finishes
    };
    const std::vector<std::string> inputs = inputs_;
    std::vector<std::string> rebuild{"build", "-f", kit.string()};
    // Takes just the first sound, so a finished rebuild holds 1 sample and cannot be mistaken for
    // the old bank of 3.
    rebuild.insert(rebuild.end(), inputs.begin(), inputs.begin() + 1);
    std::vector<std::string> fresh{"build", out.string()};
    fresh.insert(fresh.end(), inputs.begin(), inputs.end());
    // The expected counts follow from the kit's 3 samples: remove leaves 2, and merging the kit
    // with itself gives 6. Cases at the rename must finish; those at the first write, before the
    // new bank has its name, must end by the signal.
    const Case cases[] = {
        {"remove, SIGINT after the rename",
         {"remove", kit.string(), "1"},
         "kit.qorbank",
         {"rename", 1, "signal-after", "", SIGINT},
         true,
         2},
        {"remove, SIGHUP after the rename",
         {"remove", kit.string(), "1"},
         "kit.qorbank",
         {"rename", 1, "signal-after", "", SIGHUP},
         true,
         2},
        {"merge into a new OUT, SIGTERM after the rename",
         {"merge", out.string(), kit.string(), kit.string()},
         "out.qorbank",
         {"rename", 1, "signal-after", "", SIGTERM},
         true,
         6},
        {"build -f, SIGINT after the rename",
         rebuild,
         "kit.qorbank",
         {"rename", 1, "signal-after", "", SIGINT},
         true,
         1},
        {"new build, SIGHUP while it renames",
         fresh,
         "out.qorbank",
         {"rename", 1, "signal", "", SIGHUP},
         true,
         3},
        {"remove, SIGINT at the first write",
         {"remove", kit.string(), "1"},
         "kit.qorbank",
         {"write", 1, "signal", "", SIGINT},
         false,
         0},
        {"new build, SIGTERM at the first write",
         fresh,
         "out.qorbank",
         {"write", 1, "signal", "", SIGTERM},
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A finished remove or build -f changes the kit, so each case starts from its original
        // bytes. Removing an out.qorbank that is not there is no error.
        testing_support::WriteBytes(kit, original);
        fs::remove(out);
        const ShimRun run =
            RunQorbank(c.args, "." + std::string(c.target) + ".qorbank-partial-*", c.fault);
        const fs::path target = dir_ / c.target;
        if (c.finishes) {
            EXPECT_TRUE(run.child.Succeeded()) << run.child.Describe() << run.child.err;
            EXPECT_EQ(WholeSamples(target), c.newSamples);
        } else {
            // The command must die of the very signal sent, not turn it into an ordinary exit
            // status. The kit is then still there, and out.qorbank has not appeared.
            EXPECT_EQ(run.child.signal, c.fault.signal) << run.child.Describe() << run.child.err;
            EXPECT_EQ(fs::exists(target), c.target == std::string("kit.qorbank"));
        }
        if (!c.finishes && fs::exists(kit)) {
            EXPECT_EQ(ReadBytes(kit), original);
        }
        // Unlike the kills of the test above, these signals leave no partial file behind, even
        // when they stop the command at its first write.
        EXPECT_TRUE(PartialsIn(dir_.path()).empty());
    }
}

} // namespace
