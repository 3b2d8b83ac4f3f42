// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile input, one file per build, each in a child process with bounded time and memory:
// every file is added with a sound of 4 x the frames its decoder delivers, as many as ffmpeg's
// own command line decodes of it, or refused with a reason; odd names are stored byte for byte;
// the bank stays well formed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BankCheck.h"
#include "Build.h"
#include "HostileFixtures.h"
#include "TestSupport.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KADRIMO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KADRIMO_SANITIZED 1
#endif
#endif

namespace {

namespace fs = std::filesystem;
using hostile::Outcome;

constexpr auto kTimeBound = std::chrono::seconds(30);
constexpr long kMemoryBoundMiB = 1024;

// The bounds each build runs under. A sanitizer reserves more address space than any limit
// allows, so there its own allocator limits stand in.
void Bound(faults::BuildPlan& plan) {
    plan.timeout = kTimeBound;
    plan.limits.cpuSeconds = 60;
    plan.limits.fileSize = rlim_t(512) << 20;
#ifdef KADRIMO_SANITIZED
    const char* given = std::getenv("ASAN_OPTIONS");
    plan.env.emplace_back("ASAN_OPTIONS",
                          std::string(given != nullptr ? given : "") +
                              ":allocator_may_return_null=1:max_allocation_size_mb=2048" +
                              ":hard_rss_limit_mb=" + std::to_string(kMemoryBoundMiB * 2));
#else
    plan.limits.addressSpace = rlim_t(4) << 30;
#endif
}

// What ffmpeg's own programs, independently of the media kit, find in the audio of path.
struct Independent {
    long decoded = -1;   // frames the ffmpeg command line decodes at 44.1 kHz; -1 if it fails
    long announced = -1; // frames its packets announce, summed by ffprobe; -1 unless they are
                         // counted in samples at 44.1 kHz
};

faults::ChildResult RunTool(std::vector<std::string> argv) {
    faults::ChildPlan plan;
    plan.argv = std::move(argv);
    plan.timeout = std::chrono::seconds(30);
    return faults::RunChild(plan);
}

Independent IndependentCount(const fs::path& path) {
    Independent count;
    const faults::ChildResult decoded =
        RunTool({"ffmpeg", "-nostdin", "-v", "quiet", "-i", path.string(), "-f", "s16le", "-ac",
                 "2", "-ar", "44100", "-"});
    if (decoded.Succeeded()) {
        count.decoded = long(decoded.out.size() / 4);
    }
    const std::vector<std::string> probe = {"ffprobe", "-v",  "quiet",   "-select_streams",
                                            "a:0",     "-of", "csv=p=0", "-show_entries"};
    auto ask = [&](const std::string& entries) {
        std::vector<std::string> argv = probe;
        argv.push_back(entries);
        argv.push_back(path.string());
        const faults::ChildResult result = RunTool(argv);
        return result.Succeeded() ? faults::Lines(result.out) : std::vector<std::string>();
    };
    if (ask("stream=time_base") != std::vector<std::string>{"1/44100"}) {
        return count;
    }
    // One line a packet, its duration first; a packet without one leaves the sum unknown.
    long announced = 0;
    for (const std::string& line : ask("packet=duration")) {
        char* end = nullptr;
        const long duration = std::strtol(line.c_str(), &end, 10);
        if (end == line.c_str() || duration < 0) {
            return count;
        }
        announced += duration;
    }
    count.announced = announced;
    return count;
}

// Whether every byte of sound from offset on is zero.
bool SilentFrom(const std::vector<std::uint8_t>& sound, std::size_t offset) {
    return offset <= sound.size() &&
           std::all_of(sound.begin() + std::ptrdiff_t(offset), sound.end(),
                       [](std::uint8_t byte) { return byte == 0; });
}

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::Added:
        return "must be added";
    case Outcome::Either:
        return "added or refused";
    case Outcome::Refused:
        return "must be refused";
    }
    return "?";
}

TEST(HostileInput, EachIsAddedWhole_OrRefusedWithAReason_InBoundedTimeAndMemory) {
    testing_support::TempDir dir;
    const fs::path inputs = dir / "inputs";
    fs::create_directory(inputs);
    const auto fixtures = hostile::MakeFixtures(inputs);

    int handled = 0;
    int addedCount = 0;
    long worstMs = 0;
    long worstRssKiB = 0;
    std::string slowest;
    std::string largest;
    for (std::size_t i = 0; i < fixtures.size(); ++i) {
        const hostile::Fixture& fixture = fixtures[i];
        SCOPED_TRACE(fixture.label + " (" + OutcomeName(fixture.outcome) + ")");
        const fs::path folder = dir / ("bank" + std::to_string(i));
        fs::create_directory(folder);
        faults::BuildPlan plan;
        plan.folder = folder;
        plan.name = "hostile";
        plan.files = {fixture.path};
        plan.direct = true;
        plan.countDelivered = true;
        Bound(plan);
        const faults::BuildRun run = faults::RunBuild(plan);

        bool ok = run.child.Succeeded() && run.closed && run.opened;
        EXPECT_TRUE(ok) << run.Describe();
        const bool added = run.added.count(0) == 1;
        const bool refused = run.refused.count(0) == 1;
        EXPECT_NE(added, refused) << run.Describe();
        if (refused) {
            EXPECT_NE(fixture.outcome, Outcome::Added) << "refused: " << run.refused.at(0);
            EXPECT_FALSE(run.refused.at(0).empty()) << "refused without a reason";
            ok = ok && fixture.outcome != Outcome::Added && !run.refused.at(0).empty();
        }
        if (added) {
            EXPECT_NE(fixture.outcome, Outcome::Refused) << "added";
            ok = ok && fixture.outcome != Outcome::Refused;
        }

        std::string error;
        const auto contents = faults::ReadContents(folder / plan.name, error);
        ASSERT_TRUE(contents) << error << "\n" << run.Describe();
        EXPECT_EQ(contents->verdict, bank::Verdict::WellFormed) << contents->problem;
        EXPECT_EQ(contents->samples.size(), added ? 1u : 0u);
        ok = ok && contents->verdict == bank::Verdict::WellFormed &&
             contents->samples.size() == (added ? 1u : 0u);
        std::string note = refused ? run.refused.at(0) : std::string();
        if (added && contents->samples.size() == 1) {
            const auto& sample = contents->samples[0];
            EXPECT_EQ(sample.name, fixture.path.filename().string()) << "the name changed";
            const std::int64_t delivered = run.delivered.count(0) ? run.delivered.at(0) : -1;
            EXPECT_GE(delivered, 0);
            EXPECT_EQ(sample.sound.size(), std::uint64_t(4 * delivered))
                << "the sound is not 4 x the " << delivered << " frames delivered";
            ok = ok && sample.name == fixture.path.filename().string() && delivered >= 0 &&
                 sample.sound.size() == std::uint64_t(4 * delivered);
            ++addedCount;
            // The stored frames are those ffmpeg decodes; a stream cut short inside a packet
            // may keep the length its packets announce, the part that did not decode as
            // silence.
            const Independent independent = IndependentCount(fixture.path);
            const long stored = long(sample.sound.size() / 4);
            const bool asDecoded = stored == independent.decoded;
            const bool silentTail = independent.decoded >= 0 && stored > independent.decoded &&
                                    SilentFrom(sample.sound, std::size_t(independent.decoded) * 4);
            const bool padded = silentTail && stored == independent.announced;
            EXPECT_TRUE(asDecoded || padded)
                << stored << " frames stored; ffmpeg decodes " << independent.decoded
                << ", its packets announce " << independent.announced
                << (silentTail ? "" : "; no silence follows the decoded frames");
            ok = ok && (asDecoded || padded);
            note = std::to_string(stored) + " frames stored" +
                   (padded ? ", of which " + std::to_string(stored - independent.decoded) +
                                 " silence after the " + std::to_string(independent.decoded) +
                                 " ffmpeg decodes"
                           : std::string());
        }
        if (faults::QorbankBuilt() && contents->verdict == bank::Verdict::WellFormed) {
            const auto verify = faults::Verify(folder / plan.name);
            EXPECT_TRUE(verify.Succeeded()) << verify.out << verify.err;
            ok = ok && verify.Succeeded();
        }
        EXPECT_LT(run.child.wall, kTimeBound);
        EXPECT_LT(run.child.maxRssKiB, kMemoryBoundMiB * 1024);
        ok = ok && run.child.wall < kTimeBound && run.child.maxRssKiB < kMemoryBoundMiB * 1024;

        std::printf("[hostile] %-48s %-8s %6ld ms %7ld KiB  %s\n", fixture.label.c_str(),
                    added ? "added" : "refused", run.child.wall.count(), run.child.maxRssKiB,
                    note.c_str());
        if (run.child.wall.count() > worstMs) {
            worstMs = run.child.wall.count();
            slowest = fixture.label;
        }
        if (run.child.maxRssKiB > worstRssKiB) {
            worstRssKiB = run.child.maxRssKiB;
            largest = fixture.label;
        }
        handled += ok ? 1 : 0;
    }
    std::printf("[figures] hostile fixtures handled: %d/%zu (%d added); worst time %ld ms (%s), "
                "worst memory %ld KiB (%s)\n",
                handled, fixtures.size(), addedCount, worstMs, slowest.c_str(), worstRssKiB,
                largest.c_str());
}

// The same files in one build under valgrind's memcheck, which sees what the sanitizers do not
// (reads of memory never written, in code built without them) and leaks at the end. The 4 GiB
// file is left out: valgrind's own allocator cannot stand in for the address-space limit.
TEST(HostileInput, OneBuildOfThemAllUnderMemcheck) {
#ifdef KADRIMO_SANITIZED
    GTEST_SKIP() << "valgrind does not run sanitized programs";
#else
    if (!faults::HasProgram("valgrind")) {
        GTEST_SKIP() << "valgrind is not installed";
    }
    testing_support::TempDir dir;
    const fs::path inputs = dir / "inputs";
    fs::create_directory(inputs);
    hostile::Options options;
    options.huge = false;
    faults::BuildPlan plan;
    plan.folder = dir.path();
    plan.name = "memcheck";
    for (const auto& fixture : hostile::MakeFixtures(inputs, options)) {
        plan.files.push_back(fixture.path);
    }
    plan.direct = true;
    plan.prefix = {"valgrind", "--error-exitcode=99", "--leak-check=full",
                   "--errors-for-leak-kinds=definite", "--show-leak-kinds=definite"};
    // Qt compiles its regular expressions to machine code, which memcheck cannot follow.
    plan.env.emplace_back("QT_ENABLE_REGEXP_JIT", "0");
    // Under valgrind on a loaded machine the window takes many times longer to show than
    // natively (up to 19 seconds at a load of 50 on 15 cores); past the driver's default
    // patience it reported the bank not open and imported nothing. It waits for each state of
    // the window as long as half the run may take.
    plan.timeout = std::chrono::minutes(4);
    plan.patience = std::chrono::minutes(2);
    const faults::BuildRun run = faults::RunBuild(plan);
    EXPECT_TRUE(run.child.Succeeded() && run.closed) << run.Describe();
    EXPECT_TRUE(run.opened) << run.Describe();
    EXPECT_EQ(run.added.size() + run.refused.size(), plan.files.size()) << run.Describe();
    const auto summary = run.child.err.rfind("ERROR SUMMARY:");
    ASSERT_NE(summary, std::string::npos) << run.Describe();
    const std::string line =
        run.child.err.substr(summary, run.child.err.find('\n', summary) - summary);
    EXPECT_EQ(line.rfind("ERROR SUMMARY: 0 errors", 0), 0u) << run.child.err;
    std::printf("[figures] memcheck over %zu hostile files: %s (%ld ms)\n", plan.files.size(),
                line.c_str(), run.child.wall.count());
#endif
}

} // namespace
