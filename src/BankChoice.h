// SPDX-License-Identifier: GPL-3.0-or-later
// What the save panel's answer means for the bank: where the bank goes, what to ask when a
// file is there already, and why a bank cannot be added to, in words for the user.
#pragma once

#include <optional>
#include <string>

#include <Entry.h>
#include <FilePanel.h>
#include <SupportDefs.h>

#include "BankAppend.h"

// The save panel's question when the name chosen is a bank already: its buttons, the last of
// which cancels. The panel's answer carries the button chosen as "answer".
constexpr const char* kReplaceButton = "Replace";
constexpr const char* kAddButton = "Add to it";
constexpr const char* kCancelButton = "Cancel";

// The bank's path from the save panel's answer in where; the reason when there is none, empty
// when where is set.
std::string BankPath(const entry_ref& directory, const char* name, std::string& where);

// Whether a bank's own name found in the save panel holds one, and what to ask about it; no
// question for some other file (the panel's own replace question).
std::optional<file_panel_question> AskAboutExisting(const entry_ref& directory, const char* name);

// Why OpenBankForAdding refused bank with status, in words, from what opening found.
std::string AddingRefusal(status_t status, const entry_ref& bank, const AddingOpening& opening);
