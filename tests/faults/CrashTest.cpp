// SPDX-License-Identifier: GPL-3.0-or-later
// The application killed (SIGKILL) at every write of a build, before it and halfway through
// it, and at the flush and the close: `qorbank verify` never calls the bank well formed unless
// it is whole, and `qorbank repair` brings back every sample whose four records were written
// before the kill, and nothing else.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <ostream>

#include "Judge.h"

namespace {

using faults::Fault;
using faults::Reference;

Reference& Shared() {
    static std::unique_ptr<Reference> reference;
    if (reference == nullptr) {
        reference = std::make_unique<Reference>();
    }
    return *reference;
}

struct KillSweep {
    const char* label;
    const char* op;
    const char* mode;
};

void PrintTo(const KillSweep& sweep, std::ostream* out) {
    *out << sweep.label;
}

class Kills : public testing::TestWithParam<KillSweep> {};

TEST_P(Kills, RepairBringsBackEveryWholeSample) {
    if (!faults::QorbankBuilt()) {
        GTEST_SKIP() << "qorbank is not part of this build";
    }
    const KillSweep& sweep = GetParam();
    Reference& reference = Shared();
    const long points = reference.Calls(sweep.op);
    ASSERT_GT(points, 0);

    long recovered = 0;
    long expectedTotal = 0;
    long valid = 0;
    for (long n = 1; n <= points; ++n) {
        const Fault fault{sweep.op, n, sweep.mode, ""};
        SCOPED_TRACE(fault.Describe());
        faults::BuildPlan plan;
        plan.folder = reference.NewFolder();
        plan.name = Reference::kBankName;
        plan.files = reference.Files();
        plan.fault = fault;
        const faults::BuildRun run = faults::RunBuild(plan);
        EXPECT_EQ(run.child.signal, SIGKILL) << run.Describe();
        EXPECT_FALSE(run.closed);

        const std::uint64_t size = run.BytesWritten();
        const auto bank = plan.folder / plan.name;
        const std::string problems = faults::JudgeCutBank(reference, bank, size);
        EXPECT_EQ(problems, "") << "killed after " << size << " bytes\n" << run.Describe();

        long whole = 0;
        for (const auto& sample : reference.Contents().samples) {
            whole += sample.end <= size ? 1 : 0;
        }
        expectedTotal += whole;
        if (problems.empty() && run.child.signal == SIGKILL) {
            ++valid;
            recovered += whole;
        }
    }
    std::printf("[figures] kills (%s %s): %ld points, %ld/%ld handled, samples recovered by "
                "repair %ld/%ld\n",
                sweep.op, sweep.mode, points, valid, points, recovered, expectedTotal);
    RecordProperty("points", int(points));
    RecordProperty("recovered", int(recovered));
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, Kills,
    testing::Values(KillSweep{"before_each_write", "write", "kill"},
                    KillSweep{"halfway_through_each_write", "write", "kill-mid"},
                    KillSweep{"at_the_flush", "fsync", "kill"},
                    KillSweep{"at_the_close", "close", "kill"}),
    [](const testing::TestParamInfo<KillSweep>& param) { return std::string(param.param.label); });

} // namespace
