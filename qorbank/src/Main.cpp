// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include <AddressSpace.h>
#include <Errors.h>
#include <StandardStreams.h>

#include "Cli.h"

int main(int argc, char** argv) {
    // Before any bank is opened: a closed standard output is an output that fails, never the
    // number of the bank's descriptor.
    if (const status_t held = hold_standard_streams(); held != B_OK) {
        std::cerr << "qorbank: standard streams: " << status_text(held) << "\n";
        return qorbank::kExitFailure;
    }
    fit_allocator_to_address_space();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = qorbank::Run(args, {std::cout, std::cerr});
    // Some file systems report a failed write only when the file is closed.
    if ((std::fflush(stdout) != 0 || ::close(STDOUT_FILENO) != 0) &&
        status != qorbank::kExitFailure) {
        std::cerr << "qorbank: standard output: " << std::strerror(errno) << "\n";
        return qorbank::kExitFailure;
    }
    return status;
}
