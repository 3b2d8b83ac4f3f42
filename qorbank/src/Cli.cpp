#include "Cli.h"

#include <algorithm>

#include "Text.h"

namespace qorbank {

bool ParseArguments(const std::vector<std::string>& args,
                    std::initializer_list<std::string_view> allowed, Arguments& parsed,
                    std::string& error) {
    bool optionsOver = false;
    for (const auto& arg : args) {
        if (optionsOver || arg.size() < 2 || arg[0] != '-') {
            parsed.operands.push_back(arg); // "-" alone is a name too
            continue;
        }
        if (arg == "--") {
            optionsOver = true;
            continue;
        }
        if (arg == "-f" && std::find(allowed.begin(), allowed.end(), "--force") != allowed.end()) {
            parsed.options.insert("--force");
            continue;
        }
        if (arg == "--help" || arg == "-h" ||
            std::find(allowed.begin(), allowed.end(), arg) != allowed.end()) {
            parsed.options.insert(arg == "-h" ? std::string("--help") : arg);
            continue;
        }
        error = "unknown option " + arg;
        return false;
    }
    return true;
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
