// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cli.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Text.h"

namespace qorbank {

namespace {

const Option kHelpOption = Flag("--help", 'h', "this text");

// The option of command with this long name ("--force") or letter; null for none.
const Option* Find(const Command& command, std::string_view name, char letter) {
    const auto matches = [&](const Option& option) {
        return letter != 0 ? option.letter == letter : name == option.name;
    };
    if (matches(kHelpOption)) {
        return &kHelpOption;
    }
    const auto found = std::find_if(command.options.begin(), command.options.end(), matches);
    return found == command.options.end() ? nullptr : &*found;
}

// One argument of short options, "-qf" or "-oFILE": each letter a flag until one takes a
// value, which is the rest of the argument or else the next one (at i, which it moves past).
bool ParseShort(const Command& command, const std::vector<std::string>& args, std::size_t& i,
                Arguments& parsed, std::string& error) {
    const std::string& arg = args[i];
    for (std::size_t at = 1; at < arg.size(); ++at) {
        const Option* option = Find(command, {}, arg[at]);
        if (option == nullptr) {
            error = "unknown option -" + Printable(arg.substr(at, 1)) +
                    (arg.size() > 2 ? " (in " + Printable(arg) + ")" : "");
            return false;
        }
        parsed.options.insert(std::string(option->name));
        if (option->value.empty()) {
            continue;
        }
        if (at + 1 < arg.size()) {
            parsed.values[std::string(option->name)] = arg.substr(at + 1);
        } else if (i + 1 < args.size()) {
            parsed.values[std::string(option->name)] = args[++i];
        } else {
            error = "option -" + std::string(1, arg[at]) + " needs " + std::string(option->value);
            return false;
        }
        return true;
    }
    return true;
}

// "--name" or "--name=VALUE", or "--name VALUE" for an option that takes one.
bool ParseLong(const Command& command, const std::vector<std::string>& args, std::size_t& i,
               Arguments& parsed, std::string& error) {
    const std::string& arg = args[i];
    const std::size_t equals = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(0, equals);
    const Option* option = Find(command, name, 0);
    if (option == nullptr || (option->value.empty() && equals != std::string::npos)) {
        error = "unknown option " + Printable(arg);
        return false;
    }
    if (!option->value.empty()) {
        if (equals == std::string::npos && i + 1 == args.size()) {
            error = "option " + std::string(name) + " needs " + std::string(option->value);
            return false;
        }
        parsed.values[std::string(option->name)] =
            equals != std::string::npos ? arg.substr(equals + 1) : args[++i];
    }
    parsed.options.insert(std::string(option->name));
    return true;
}

// Splits args into options and operands, in any order until "--", which ends the options;
// "-" alone is a name. False with the reason in error for an option the command does not
// take.
bool Parse(const Command& command, const std::vector<std::string>& args, Arguments& parsed,
           std::string& error) {
    bool optionsOver = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsOver || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg);
        } else if (arg == "--") {
            optionsOver = true;
        } else if (arg[1] == '-' ? !ParseLong(command, args, i, parsed, error)
                                 : !ParseShort(command, args, i, parsed, error)) {
            return false;
        }
    }
    return true;
}

std::string Help(const Command& command) {
    std::vector<const Option*> options;
    std::string usage = "Usage: qorbank " + std::string(command.name) + " ";
    for (const Option& option : command.options) {
        options.push_back(&option);
        usage += '[';
        usage += option.name;
        if (!option.value.empty()) {
            usage += ' ';
            usage += option.value;
        }
        usage += "] ";
    }
    options.push_back(&kHelpOption);
    usage += std::string(command.operands) + std::string(command.description) + "\n";

    const auto shown = [](const Option& option) {
        std::string text = option.letter != 0 ? std::string{'-', option.letter} + ", " : "    ";
        text += option.name;
        if (!option.value.empty()) {
            text += ' ';
            text += option.value;
        }
        return text;
    };
    std::size_t width = 0;
    for (const Option* option : options) {
        width = std::max(width, shown(*option).size());
    }
    // Lines of an option's help after its first line start in the column of the first.
    const std::string indent = "\n" + std::string(2 + width + 2, ' ');
    for (const Option* option : options) {
        const std::string text = shown(*option);
        std::string help(option->help);
        for (std::size_t at = help.find('\n'); at != std::string::npos;
             at = help.find('\n', at + indent.size())) {
            help.replace(at, 1, indent);
        }
        usage += "  " + text + std::string(width - text.size() + 2, ' ') + help + "\n";
    }
    return usage;
}

// Whether what the command wrote reached its stream. A failed write leaves the stream bad,
// and a flush then does nothing, so the state is cleared first to let the flush try again:
// the reason is the one the system gives for that try.
bool Delivered(std::ostream& out, std::string& reason) {
    const bool failedBefore = !out;
    out.clear();
    errno = 0;
    out.flush();
    if (!failedBefore && out) {
        return true;
    }
    reason = errno != 0 ? std::strerror(errno) : "cannot be written";
    return false;
}

} // namespace

int Dispatch(const Command& command, const std::vector<std::string>& args, const Streams& io) {
    Arguments parsed;
    std::string error;
    int status = kExitOk;
    if (!Parse(command, args, parsed, error)) {
        return UsageError(io, command.name, error);
    }
    if (parsed.Has("--help")) {
        io.out << Help(command);
    } else if (parsed.operands.size() < command.fewest || parsed.operands.size() > command.most) {
        return UsageError(io, command.name, command.operandError);
    } else {
        status = command.run(parsed, io);
    }
    // Whoever reads standard output must not take a part of it for all of it.
    if (!Delivered(io.out, error)) {
        ReportError(io, command.name, "standard output", error);
        return kExitFailure;
    }
    return status;
}

int ForEachBank(const Arguments& parsed, const Streams& io, bool headers,
                const std::function<int(const std::string& bank)>& one) {
    const bool several = headers && parsed.operands.size() > 1;
    int worst = kExitOk;
    for (std::size_t i = 0; i < parsed.operands.size(); ++i) {
        const std::string& bank = parsed.operands[i];
        if (several) {
            io.out << (i == 0 ? "" : "\n") << Printable(bank) << ":\n";
        }
        // The error stream's lines for a bank come after its heading, not before it.
        io.out.flush();
        worst = std::max(worst, one(bank));
    }
    return worst;
}

int UsageError(const Streams& io, std::string_view command, std::string_view message) {
    io.err << "qorbank " << command << ": " << message << "\n"
           << "Try 'qorbank " << command << " --help'.\n";
    return kExitFailure;
}

void ReportError(const Streams& io, std::string_view command, std::string_view file,
                 std::string_view reason) {
    io.err << "qorbank " << command << ": " << Printable(file) << ": " << reason << "\n";
}

} // namespace qorbank
