// SPDX-License-Identifier: GPL-3.0-or-later
// What kadrimo's command line asks for: banks to open, or only its help or version, which are
// answered without a display.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
    enum class Action {
        Run,     // start the window, opening banks (none: the save panel asks for one)
        Help,    // print Usage() on standard output, exit 0
        Version, // print the version on standard output, exit 0
        Misuse,  // print error and Usage() on standard error, exit 2
    };
    Action action = Action::Run;
    std::vector<std::string> banks; // in the order given
    std::string error;              // Misuse: what was wrong, one line
};

// args are the arguments after the program's name. "--" ends the options: what follows is a
// bank even when it begins with '-'. A lone "-" is no option either.
CommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string Usage();
std::string VersionLine();

// The exit status of a usage error.
constexpr int kUsageExit = 2;
