// SPDX-License-Identifier: GPL-3.0-or-later
// Every write point of a build: the n-th write, fsync or close of the bank fails (disk full,
// I/O error), once or from then on, or stores only part of its bytes, for every n the build
// makes. After each the application is alive, the sample that met the fault is not counted,
// the bank holds exactly the samples reported added and, once completed, verifies.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <ostream>

#include "Judge.h"

namespace {

using faults::Expected;
using faults::Fault;
using faults::Reference;
using faults::WriteOwner;

Reference& Shared() {
    static std::unique_ptr<Reference> reference;
    if (reference == nullptr) {
        reference = std::make_unique<Reference>();
    }
    return *reference;
}

std::vector<std::size_t> AllBut(std::size_t count, std::size_t skipped) {
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < count; ++k) {
        if (k != skipped) {
            kept.push_back(k);
        }
    }
    return kept;
}

std::vector<std::size_t> Before(std::size_t end) {
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < end; ++k) {
        kept.push_back(k);
    }
    return kept;
}

// What the writer must make of fault at the n-th write.
Expected ExpectedForWrite(const Reference& reference, const Fault& fault) {
    const std::size_t count = reference.Files().size();
    const WriteOwner owner = reference.OwnerOfWrite(fault.at);
    Expected expected;
    if (fault.mode == "short" || fault.error == "EINTR") {
        // A short or interrupted write is carried on, not a failure.
        expected.added = Before(count);
        expected.identical = true;
        return expected;
    }
    const bool lasting = fault.mode == "always" || fault.mode == "short-fail";
    switch (owner.kind) {
    case WriteOwner::Header:
        expected.open = false;
        expected.complete = false;
        break;
    case WriteOwner::Sample:
        // A passing fault costs the one sample; a lasting one that sample and every later one,
        // and the end record.
        expected.added = lasting ? Before(owner.sample) : AllBut(count, owner.sample);
        expected.complete = !lasting;
        break;
    case WriteOwner::End:
        expected.added = Before(count);
        expected.complete = false;
        break;
    }
    return expected;
}

struct Sweep {
    const char* label;
    const char* op;
    const char* mode;
    const char* error;
};

void PrintTo(const Sweep& sweep, std::ostream* out) {
    *out << sweep.label;
}

class WriteFaults : public testing::TestWithParam<Sweep> {};

TEST_P(WriteFaults, EveryPointKeepsTheBankTrue) {
    const Sweep& sweep = GetParam();
    Reference& reference = Shared();
    const long points = reference.Calls(sweep.op);
    ASSERT_GT(points, 0) << "the build makes no " << sweep.op << " call on the bank";

    long valid = 0;
    for (long n = 1; n <= points; ++n) {
        const Fault fault{sweep.op, n, sweep.mode, sweep.error};
        SCOPED_TRACE(fault.Describe());
        faults::BuildPlan plan;
        plan.folder = reference.NewFolder();
        plan.name = Reference::kBankName;
        plan.files = reference.Files();
        plan.fault = fault;
        const faults::BuildRun run = faults::RunBuild(plan);
        EXPECT_TRUE(run.FaultLanded()) << "the shim never put the fault in\n" << run.Describe();

        std::optional<Expected> expected;
        if (fault.op == "write") {
            expected = ExpectedForWrite(reference, fault);
        } else {
            expected = Expected{true, Before(reference.Files().size()), true, true};
            const char* said = fault.op == std::string("fsync") ? "cannot flush the bank"
                                                                : "cannot close the bank";
            EXPECT_NE(run.child.err.find(said), std::string::npos)
                << "the failure was not reported\n"
                << run.Describe();
        }
        if (expected->open && !expected->added.empty() &&
            expected->added.size() < reference.Files().size()) {
            EXPECT_NE(run.child.err.find("cannot add"), std::string::npos)
                << "the refused sample was not reported\n"
                << run.Describe();
        }
        const std::string problems =
            faults::Judge(reference, run, plan.folder / plan.name, expected);
        EXPECT_EQ(problems, "") << run.Describe();
        valid += problems.empty() && run.FaultLanded() ? 1 : 0;
    }
    if (sweep.mode == std::string("short") || sweep.error == std::string("EINTR")) {
        std::printf("[figures] %s writes: %ld points, banks identical to the fault-free one "
                    "%ld/%ld\n",
                    sweep.mode == std::string("short") ? "short" : "interrupted", points, valid,
                    points);
    } else {
        std::printf("[figures] %s faults (%s %s): %ld points, banks valid after %ld/%ld\n",
                    sweep.op, sweep.mode, sweep.error, points, valid, points);
    }
    RecordProperty("points", int(points));
    RecordProperty("valid", int(valid));
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, WriteFaults,
    testing::Values(Sweep{"write_once_ENOSPC", "write", "once", "ENOSPC"},
                    Sweep{"write_once_EIO", "write", "once", "EIO"},
                    Sweep{"write_from_then_on_ENOSPC", "write", "always", "ENOSPC"},
                    Sweep{"write_short", "write", "short", "ENOSPC"},
                    Sweep{"write_interrupted", "write", "once", "EINTR"},
                    Sweep{"write_short_then_full", "write", "short-fail", "ENOSPC"},
                    Sweep{"fsync_EIO", "fsync", "once", "EIO"},
                    Sweep{"close_EIO", "close", "once", "EIO"}),
    [](const testing::TestParamInfo<Sweep>& param) { return std::string(param.param.label); });

// The writer takes a failed sample back by cutting the file to where the sample began. When
// that cut fails too (an I/O error on ftruncate), whatever it does next must still leave a bank
// that holds exactly the samples it reported added: no sample may be counted after bytes that
// no reader can step over.
TEST(WriteFaults, FailedCutBackLosesNoReportedSample) {
    Reference& reference = Shared();
    const long points = reference.Calls("write");
    long valid = 0;
    long tried = 0;
    for (long n = 1; n <= points; ++n) {
        if (reference.OwnerOfWrite(n).kind != WriteOwner::Sample) {
            continue;
        }
        const Fault fault{"write", n, "once", "EIO"};
        SCOPED_TRACE(fault.Describe() + ", ftruncate failing with EIO");
        faults::BuildPlan plan;
        plan.folder = reference.NewFolder();
        plan.name = Reference::kBankName;
        plan.files = reference.Files();
        plan.fault = fault;
        plan.truncateError = "EIO";
        const faults::BuildRun run = faults::RunBuild(plan);
        const std::string problems =
            faults::Judge(reference, run, plan.folder / plan.name, std::nullopt);
        EXPECT_EQ(problems, "") << run.Describe();
        ++tried;
        valid += problems.empty() ? 1 : 0;
    }
    std::printf("[figures] write faults whose cut-back fails: %ld points, banks valid after "
                "%ld/%ld\n",
                tried, valid, tried);
}

} // namespace
