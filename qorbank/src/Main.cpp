// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = qorbank::Run(args, {std::cout, std::cerr});
    // Some file systems report a failed write only when the file is closed. Standard output
    // that was closed before qorbank started has nothing to report.
    if ((std::fflush(stdout) != 0 || (::close(STDOUT_FILENO) != 0 && errno != EBADF)) &&
        status != qorbank::kExitFailure) {
        std::cerr << "qorbank: standard output: " << std::strerror(errno) << "\n";
        return qorbank::kExitFailure;
    }
    return status;
}
