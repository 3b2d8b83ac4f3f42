// SPDX-License-Identifier: GPL-3.0-or-later
// What every command shares: its streams, its exit codes, its arguments, and the description
// of a command from which its usage, its help and its start-up are made.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qorbank {

// 0: all done; 1: done, but the bank or some of its samples were not as they should be;
// 2: nothing done: a usage error, or a file that could not be opened or created.
constexpr int kExitOk = 0;
constexpr int kExitProblem = 1;
constexpr int kExitFailure = 2;

struct Streams {
    std::ostream& out;
    std::ostream& err;
};

struct Arguments {
    std::vector<std::string> operands;
    std::set<std::string, std::less<>> options;             // the long options given, "--json"
    std::map<std::string, std::string, std::less<>> values; // of options that take one
    bool Has(std::string_view option) const { return options.count(option) > 0; }
    std::string Value(std::string_view option) const {
        const auto found = values.find(option);
        return found == values.end() ? std::string() : found->second;
    }
};

struct Option {
    std::string_view name;  // "--force"
    char letter = 0;        // 'f' for "-f", or 0 for none
    std::string_view value; // the value's name ("OUT"), or empty for a flag
    std::string_view help;  // what it does; the help indents the lines after the first
};

constexpr Option Flag(std::string_view name, char letter, std::string_view help) {
    return {name, letter, {}, help};
}
constexpr Option Valued(std::string_view name, std::string_view value, std::string_view help) {
    return {name, 0, value, help};
}
constexpr Option Valued(std::string_view name, char letter, std::string_view value,
                        std::string_view help) {
    return {name, letter, value, help};
}

struct Command {
    std::string_view name;
    std::string_view operands; // as the usage shows them, "BANK DIR"
    std::size_t fewest = 0;    // operands
    std::size_t most = 0;
    std::string_view operandError; // "expects one BANK"
    std::string_view summary;      // the line in qorbank's own usage
    std::string_view description;  // the help after the usage line, from a line break on
    std::vector<Option> options;   // --help is every command's, after these
    int (*run)(const Arguments&, const Streams&) = nullptr;
};

// Parses args (the arguments after the command's name) as getopt does: options anywhere before
// "--", which ends them; short flags combined ("-qf"), a short option's value joined to it
// ("-oFILE") or next; "-" alone an operand. Answers --help, and
// checks the count of operands; then runs the command and makes sure that what it wrote
// reached standard output. Answers the exit status.
int Dispatch(const Command& command, const std::vector<std::string>& args, const Streams& io);

// The table of commands, in the order the usage lists them, and qorbank run with args (the
// arguments after the program's name) through it. In the program only: build needs the
// application, which the commands that read banks do without.
const std::vector<const Command*>& Commands();
int Run(const std::vector<std::string>& args, const Streams& io);

// Prints "qorbank COMMAND: message" and where to find help; returns kExitFailure.
int UsageError(const Streams& io, std::string_view command, std::string_view message);

// Runs one for each operand, a bank, in turn; with several and headers, each bank's output
// follows a line "BANK:" and a blank line parts them. Answers the worst exit status.
int ForEachBank(const Arguments& parsed, const Streams& io, bool headers,
                const std::function<int(const std::string& bank)>& one);

// "qorbank COMMAND: FILE: reason" on the error stream.
void ReportError(const Streams& io, std::string_view command, std::string_view file,
                 std::string_view reason);

// The commands, each described in its own file. build and add run the application on the
// main thread: from main only.
extern const Command kBuildCommand;
extern const Command kAddCommand;
extern const Command kRemoveCommand;
extern const Command kRenameCommand;
extern const Command kMoveCommand;
extern const Command kMergeCommand;
extern const Command kListCommand;
extern const Command kVerifyCommand;
extern const Command kExtractCommand;
extern const Command kRepairCommand;
extern const Command kPlayCommand;

// The commands that read banks, with args as after their names, run in this process.
inline int ListCommand(const std::vector<std::string>& args, const Streams& io) {
    return Dispatch(kListCommand, args, io);
}
inline int VerifyCommand(const std::vector<std::string>& args, const Streams& io) {
    return Dispatch(kVerifyCommand, args, io);
}
inline int ExtractCommand(const std::vector<std::string>& args, const Streams& io) {
    return Dispatch(kExtractCommand, args, io);
}
inline int RepairCommand(const std::vector<std::string>& args, const Streams& io) {
    return Dispatch(kRepairCommand, args, io);
}

} // namespace qorbank
