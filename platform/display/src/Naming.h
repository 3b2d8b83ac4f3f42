// SPDX-License-Identifier: GPL-3.0-or-later
// The names a save dialog offers, the same in both backends: the name it proposes in a folder,
// its filters, and the suffix a typed name without one gets.
#pragma once

#include <string>
#include <vector>

#include "Display.h"

namespace display {

// stem.suffix, or stem-2.suffix, stem-3.suffix, ...: the first that names nothing in folder
// (a dangling link counts as taken). Empty without a suffix to propose.
std::string ProposedName(const std::string& folder, const SaveDialog::Naming& naming);
// The filters in the dialog's words: "Sample banks (*.qorbank)", then "All files (*)". None
// without a suffix.
std::vector<std::string> Filters(const SaveDialog::Naming& naming);
// name with ".suffix" when it has no suffix of its own (no '.' in it); otherwise as typed.
std::string WithSuffix(const std::string& name, const SaveDialog::Naming& naming);

} // namespace display
