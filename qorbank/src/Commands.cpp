// SPDX-License-Identifier: GPL-3.0-or-later
// The table of qorbank's commands and the program's own usage, made from it.
#include <algorithm>

#include "Cli.h"

namespace qorbank {

namespace {

// Finds a command by name in one table and hands it the remaining arguments; the usage lists that
// table in the same order. Run answers --help, -h and --version itself, before the lookup, and
// leaves the rest to Dispatch. The usage goes to standard output when asked for, and to the error
// stream with status 2 when the command is missing or unknown.
std::string Usage() {
    std::string usage =
        "Usage: qorbank COMMAND ARGUMENTS...\n"
        "Builds, changes, examines and plays sample banks (16-bit stereo sounds at 44,100 Hz, "
        "each with its name).\n\n";
    const auto synopsis = [](const Command& command) {
        return std::string(command.name) + " " + std::string(command.operands);
    };
    // The widest synopsis sets the column where the summaries start. If it has 20 characters, one
    // of 12 is followed by 20 - 12 + 2 = 10 spaces and the widest itself by 2.
    std::size_t width = 0;
    for (const Command* command : Commands()) {
        width = std::max(width, synopsis(*command).size());
    }
    for (const Command* command : Commands()) {
        const std::string shown = synopsis(*command);
        usage += "  " + shown + std::string(width - shown.size() + 2, ' ') +
                 std::string(command->summary) + "\n";
    }
    return usage + R"(
'qorbank COMMAND --help' tells more about a command. --version shows the version.
Exit status: 0 when all went well, 1 when something was refused or wrong in the bank, 2 for a
usage error or a file that could not be opened or created.
)";
}

} // namespace

const std::vector<const Command*>& Commands() {
    static const std::vector<const Command*> table = {
        &kBuildCommand,   &kAddCommand,    &kRemoveCommand, &kRenameCommand,
        &kMoveCommand,    &kMergeCommand,  &kListCommand,   &kVerifyCommand,
        &kExtractCommand, &kRepairCommand, &kPlayCommand,
    };
    return table;
}

int Run(const std::vector<std::string>& args, const Streams& io) {
    if (args.empty()) {
        io.err << Usage();
        return kExitFailure;
    }
    const std::string& name = args[0];
    if (name == "--help" || name == "-h") {
        io.out << Usage();
        return kExitOk;
    }
    if (name == "--version") {
        io.out << "qorbank " << QORBANK_VERSION << "\n";
        return kExitOk;
    }
    const auto& table = Commands();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [&](const Command* command) { return command->name == name; });
    if (found == table.end()) {
        io.err << "qorbank: unknown command '" << name << "'\n" << Usage();
        return kExitFailure;
    }
    // Dispatch takes only what follows the command's name, so a name given alone passes on an
    // empty list.
    return Dispatch(**found, {args.begin() + 1, args.end()}, io);
}

} // namespace qorbank
