// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <AddressSpace.h>
#include <StandardStreams.h>

#include "CommandLine.h"
#include "TheApp.h"

int main(int argc, char** argv) {
    // Before the display connection or a bank is opened: a closed standard output must not lend
    // its number to either, or the trace lines would be written into it. Nothing to hold means
    // nothing to lend; the program goes on.
    hold_standard_streams();
    fit_allocator_to_address_space();
    const CommandLine line = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(Usage().c_str(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case CommandLine::Action::Version:
        std::fputs(VersionLine().c_str(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case CommandLine::Action::Misuse:
        std::fprintf(stderr, "%s\n%s", line.error.c_str(), Usage().c_str());
        return kUsageExit;
    case CommandLine::Action::Run:
        break;
    }
    auto app = std::make_unique<TheApp>(kSignature, line.banks);
    app->Run();
    app.reset();
    return 0;
}
