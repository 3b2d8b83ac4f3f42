// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

// Sorts the arguments into bank names and options in one pass, and supplies the help and version
// texts as strings for the caller to print. The first help, version or unknown option ends the
// pass, so in "a --help --bad" the bad option is never reached.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    bool options = true;
    for (const std::string& arg : args) {
        // A lone "-" or an empty argument is too short for an option and counts as a bank.
        if (!options || arg.size() < 2 || arg[0] != '-') {
            line.banks.push_back(arg);
        } else if (arg == "--") {
            // Lets a bank's name begin with a dash: "-- -h" gives the bank "-h".
            options = false;
        } else if (arg == "--help" || arg == "-h") {
            line.action = CommandLine::Action::Help;
            return line;
        } else if (arg == "--version") {
            line.action = CommandLine::Action::Version;
            return line;
        } else {
            line.action = CommandLine::Action::Misuse;
            line.error = "kadrimo: unknown option '" + arg + "'";
            return line;
        }
    }
    return line;
}

std::string Usage() {
    // The text starts right after the parenthesis, or the help would open with a blank line.
    return R"(Usage: kadrimo [BANK...]
       kadrimo --help | --version

Builds sample banks: drop audio files onto the window to add them to the open bank.

Without a BANK, a save dialog asks where to make a new bank. Each BANK named is opened
for adding, as "Add to it" does, without the dialog; a file that is no complete bank,
or a bank another program is writing, is refused with the reason, and the dialog
follows. Closing the window completes the bank.

  -h, --help     show this help and exit
      --version  show the version and exit
)";
}

std::string VersionLine() {
    return std::string("kadrimo ") + KADRIMO_VERSION + "\n";
}
