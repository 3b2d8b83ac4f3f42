// SPDX-License-Identifier: GPL-3.0-or-later
#include "Naming.h"

#include <filesystem>

namespace display {

namespace {

// Past this many taken names the last is proposed all the same; the dialog then asks before
// replacing it.
constexpr int kMostTried = 10000;

} // namespace

std::string ProposedName(const std::string& folder, const SaveDialog::Naming& naming) {
    if (naming.suffix.empty()) {
        return {};
    }
    std::string name;
    for (int n = 1; n <= kMostTried; ++n) {
        name =
            naming.stem + (n == 1 ? std::string() : "-" + std::to_string(n)) + "." + naming.suffix;
        std::error_code error;
        if (!std::filesystem::exists(
                std::filesystem::symlink_status(std::filesystem::path(folder) / name, error))) {
            break;
        }
    }
    return name;
}

std::vector<std::string> Filters(const SaveDialog::Naming& naming) {
    if (naming.suffix.empty()) {
        return {};
    }
    return {naming.typeName + " (*." + naming.suffix + ")", "All files (*)"};
}

std::string WithSuffix(const std::string& name, const SaveDialog::Naming& naming) {
    if (naming.suffix.empty() || name.empty() || name.find('.') != std::string::npos) {
        return name;
    }
    return name + "." + naming.suffix;
}

} // namespace display
