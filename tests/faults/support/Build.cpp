// SPDX-License-Identifier: GPL-3.0-or-later
#include "Build.h"

#include <csignal>
#include <cstdlib>
#include <sstream>

namespace faults {

// The three paths are macros that must be defined at compile time, so a test runs the programs of
// its own build and does not search PATH for them.
std::filesystem::path DriverProgram() {
    return KADRIMO_FAULTS_DRIVER;
}
std::filesystem::path ShimLibrary() {
    return KADRIMO_FAULTS_SHIM;
}
std::filesystem::path QorbankProgram() {
    return KADRIMO_QORBANK;
}

// The error is printed only for "once" and "always", and the signal only when it is set. Op
// "write", at 3, mode "once" with the default error gives "write #3 once ENOSPC"; mode "kill"
// gives "write #3 kill".
std::string Fault::Describe() const {
    return op + " #" + std::to_string(at) + " " + mode +
           (mode == "once" || mode == "always" ? " " + error : std::string()) +
           (signal != 0 ? " " + std::to_string(signal) : std::string());
}

namespace {

// The shim's report lines of watched calls.
std::vector<Call> CallsIn(const std::string& report) {
    std::vector<Call> calls;
    for (const std::string& line : Lines(report)) {
        std::istringstream words(line);
        std::string word;
        Call call;
        std::uint64_t asked = 0;
        // Both words must be there, so a blank or one-word line is passed over. From "shim write 3
        // 4096 2048 short", asked takes 4096 and is dropped, while bytes keeps 2048.
        if (words >> word >> call.op && word == "shim" && call.op != "open") {
            words >> call.number >> asked >> call.bytes >> call.result;
            calls.push_back(call);
        }
    }
    return calls;
}

void AddFault(const Fault& fault, std::vector<std::pair<std::string, std::string>>& env) {
    env.emplace_back("KADRIMO_FAULT_OP", fault.op);
    env.emplace_back("KADRIMO_FAULT_AT", std::to_string(fault.at));
    env.emplace_back("KADRIMO_FAULT_MODE", fault.mode);
    env.emplace_back("KADRIMO_FAULT_ERRNO", fault.error);
    // A zero signal is left out instead of being passed as 0, so the choice of signal stays with
    // the shim.
    if (fault.signal != 0) {
        env.emplace_back("KADRIMO_FAULT_SIGNAL", std::to_string(fault.signal));
    }
}

} // namespace

long ShimRun::Count(const std::string& op) const {
    long count = 0;
    for (const Call& call : calls) {
        count += call.op == op ? 1 : 0;
    }
    return count;
}

// Looks at the signal alone, whoever sent it; a caller that must tell a timeout apart has to look
// at child.timedOut too.
bool ShimRun::Killed() const {
    return child.signal == SIGKILL;
}

ShimRun RunQorbank(const std::vector<std::string>& args, const std::string& watched,
                   const std::optional<Fault>& fault) {
    ChildPlan plan;
    plan.argv = {QorbankProgram().string()};
    plan.argv.insert(plan.argv.end(), args.begin(), args.end());
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The shim is loaded with or without a fault, so calls is filled either way. Descriptor 3 is
    // the report pipe, which is how the shim's log ends up in child.report.
    plan.env = {
        {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"},
        {"LD_PRELOAD", ShimLibrary().string()},
        {"KADRIMO_FAULT_FILE", watched},
        {"KADRIMO_FAULT_LOG_FD", "3"},
    };
    if (fault) {
        AddFault(*fault, plan.env);
    }
    ShimRun run;
    run.child = RunChild(plan);
    run.calls = CallsIn(run.child.report);
    return run;
}

std::uint64_t BuildRun::BytesWritten() const {
    std::uint64_t total = 0;
    for (const auto& call : calls) {
        if (call.op == "write") {
            // Adds what the log says was written, not what was asked: 4096 "ok" and then 2048
            // "short" make 6144.
            total += call.bytes;
        }
    }
    return total;
}

long BuildRun::Count(const std::string& op) const {
    long count = 0;
    for (const auto& call : calls) {
        count += call.op == op ? 1 : 0;
    }
    return count;
}

bool BuildRun::FaultLanded() const {
    for (const auto& call : calls) {
        // A call logged as "error" does not count as the fault.
        if (call.result == "fail" || call.result == "short" || call.result == "kill") {
            return true;
        }
    }
    return false;
}

std::string BuildRun::Describe() const {
    std::ostringstream text;
    text << child.Describe() << "\n-- report:\n"
         << child.report << "-- standard error:\n"
         << child.err.substr(0, 4000);
    return text.str();
}

BuildRun RunBuild(const BuildPlan& plan) {
    ChildPlan child;
    // The prefix goes first, so its program becomes argv[0] and the driver one of its arguments.
    // The environment and limits set below therefore apply to the prefix program as well.
    child.argv = plan.prefix;
    child.argv.push_back(DriverProgram().string());
    if (plan.direct) {
        child.argv.push_back("--direct");
    }
    if (plan.countDelivered) {
        child.argv.push_back("--count-delivered");
    }
    child.argv.push_back("--patience=" + std::to_string(plan.patience.count()));
    child.argv.push_back(plan.folder.string());
    child.argv.push_back(plan.name);
    for (const auto& file : plan.files) {
        child.argv.push_back(file.string());
    }
    child.env = plan.env;
    child.env.emplace_back("QT_QPA_PLATFORM", "offscreen");
    // Without any of these three the shim is not loaded and calls stays empty: Count and
    // BytesWritten then give 0, and FaultLanded false.
    if (plan.fault || plan.logCalls || !plan.truncateError.empty()) {
        // A sanitizer runtime loaded as a library wants to come first; behind the shim it still
        // intercepts what the shim passes on.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // The parent's options are kept and ours is added after a colon. getenv gives null when
        // the variable is unset, and a std::string must not be made from that.
        child.env.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                                   ":verify_asan_link_order=0");
        child.env.emplace_back("LD_PRELOAD", ShimLibrary().string());
        child.env.emplace_back("KADRIMO_FAULT_FILE", plan.name);
        child.env.emplace_back("KADRIMO_FAULT_LOG_FD", "3");
    }
    if (plan.fault) {
        AddFault(*plan.fault, child.env);
    }
    if (!plan.truncateError.empty()) {
        child.env.emplace_back("KADRIMO_FAULT_TRUNCATE_ERRNO", plan.truncateError);
    }
    child.limits = plan.limits;
    child.timeout = plan.timeout;
    child.workDir = plan.workDir;

    BuildRun run;
    run.child = RunChild(child);
    // Driver and shim write to the same report, and the first word of a line tells whose it is.
    // Unknown words are ignored, and a driver that dies early leaves the remaining fields at their
    // defaults.
    for (const auto& line : Lines(run.child.report)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "shim") {
            Call call;
            std::uint64_t asked = 0;
            words >> call.op;
            if (call.op == "open") {
                continue;
            }
            words >> call.number >> asked >> call.bytes >> call.result;
            run.calls.push_back(call);
        } else if (word == "open") {
            int value = 0;
            words >> value;
            run.opened = value == 1;
            // Set for "open 0" too, which keeps a bank that did not open apart from a driver that
            // never got as far as saying so.
            run.reported = true;
        } else if (word == "delivered") {
            std::size_t index = 0;
            std::int64_t frames = 0;
            words >> index >> frames;
            run.delivered[index] = frames;
        } else if (word == "took") {
            std::size_t index = 0;
            long ms = 0;
            words >> index >> ms;
            run.tookMs[index] = ms;
        } else if (word == "added") {
            std::size_t index = 0;
            words >> index;
            run.added.insert(index);
        } else if (word == "refused") {
            std::size_t index = 0;
            words >> index;
            std::string reason;
            // The reason is the rest of the line, spaces included: "refused 2 bad header" stores
            // "bad header" under 2. With nothing after the index the reason stays empty, but the
            // entry is still made.
            std::getline(words >> std::ws, reason);
            run.refused[index] = reason;
        } else if (word == "closed") {
            run.closed = true;
        }
    }
    return run;
}

} // namespace faults
