#include <iostream>
#include <string>
#include <vector>

#include "BuildCommand.h"
#include "Cli.h"

namespace {

constexpr const char* kUsage = R"(Usage: qorbank COMMAND ARGUMENTS...
Builds and examines sample banks (16-bit stereo sounds at 44,100 Hz, each with its name).

  build BANK FILE|FOLDER...  creates BANK from audio files, as the Kadrimo window does
  list BANK                  the samples of BANK
  verify BANK                checks that BANK is well-formed
  extract BANK DIR           writes each sample of BANK as a WAV file into DIR
  repair BANK                completes a bank that was cut short

'qorbank COMMAND --help' tells more about a command. --version shows the version.
Exit status: 0 when all went well, 1 when something was refused or wrong in the bank, 2 for a
usage error or a file that could not be opened or created.
)";

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const qorbank::Streams io{std::cout, std::cerr};
    if (args.empty()) {
        std::cerr << kUsage;
        return qorbank::kExitFailure;
    }
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h") {
        std::cout << kUsage;
        return qorbank::kExitOk;
    }
    if (command == "--version") {
        std::cout << "qorbank " << QORBANK_VERSION << "\n";
        return qorbank::kExitOk;
    }
    if (command == "build") {
        return qorbank::BuildCommand(rest, io);
    }
    if (command == "list") {
        return qorbank::ListCommand(rest, io);
    }
    if (command == "verify") {
        return qorbank::VerifyCommand(rest, io);
    }
    if (command == "extract") {
        return qorbank::ExtractCommand(rest, io);
    }
    if (command == "repair") {
        return qorbank::RepairCommand(rest, io);
    }
    std::cerr << "qorbank: unknown command '" << command << "'\n" << kUsage;
    return qorbank::kExitFailure;
}
