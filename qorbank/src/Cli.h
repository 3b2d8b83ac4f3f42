// What every command shares: its streams, its exit codes and its arguments.
#pragma once

#include <initializer_list>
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
    std::set<std::string, std::less<>> options; // the long options given, e.g. "--json"
    bool Has(std::string_view option) const { return options.count(option) > 0; }
};

// Splits args into the options allowed ("--help" always is) and operands; "--" ends the
// options. False with the reason in error for an option not allowed.
bool ParseArguments(const std::vector<std::string>& args,
                    std::initializer_list<std::string_view> allowed, Arguments& parsed,
                    std::string& error);

// Prints "qorbank COMMAND: message" and where to find help; returns kExitFailure.
int UsageError(const Streams& io, std::string_view command, std::string_view message);

// "qorbank COMMAND: FILE: reason" on the error stream.
void ReportError(const Streams& io, std::string_view command, std::string_view file,
                 std::string_view reason);

// The commands that read banks. args are the arguments after the command's name.
int ListCommand(const std::vector<std::string>& args, const Streams& io);
int VerifyCommand(const std::vector<std::string>& args, const Streams& io);
int ExtractCommand(const std::vector<std::string>& args, const Streams& io);
int RepairCommand(const std::vector<std::string>& args, const Streams& io);

} // namespace qorbank
