// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankChoice.h"

#include <Path.h>

#include "ExistingBank.h"
#include "InOrder.h"

std::string BankPath(const entry_ref& directory, const char* name, std::string& where) {
    BEntry entry(&directory, false);
    BPath path(&entry);
    if (name == nullptr || !IsLeafName(name)) {
        return std::string("cannot create a bank named \"") + (name == nullptr ? "" : name) +
               "\" in " + (path.Path() ? path.Path() : "?") +
               ": the name must be one file name, not empty, \".\", \"..\" or with a '/'";
    }
    // A folder that cannot be reached (gone since the panel showed it, or a reference that
    // names none) leaves no path: the bank must not land in the working folder instead.
    const status_t status =
        InOrder([&] { return path.InitCheck(); }, [&] { return path.Append(name, false); });
    if (status != B_OK) {
        return std::string("cannot create bank ") + name + " in folder " + directory.name + ": " +
               status_text(status);
    }
    where = path.Path();
    return {};
}

std::optional<file_panel_question> AskAboutExisting(const entry_ref& directory, const char* name) {
    std::string where;
    if (!BankPath(directory, name, where).empty()) {
        return std::nullopt;
    }
    const ExistingBank existing = ExamineBank(where);
    const std::string quoted = std::string("\u201c") + name + "\u201d";
    switch (existing.kind) {
    case ExistingBank::Kind::Complete:
        // Enter adds: the bank keeps every sample it holds. Emptying it takes a deliberate click.
        return file_panel_question{
            quoted + " is a bank of " + std::to_string(existing.samples) +
                (existing.samples == 1 ? " sample" : " samples") +
                ".\nReplace it with an empty bank, or add the files you drop to it?",
            {kReplaceButton, kAddButton, kCancelButton},
            kAddButton};
    case ExistingBank::Kind::Damaged:
        // Enter keeps the damaged bank: what repair could bring back is not emptied by a key.
        return file_panel_question{
            quoted + " is not a complete bank, so nothing can be added to it: " + existing.reason +
                ".\nReplace it with an empty bank? (qorbank repair can bring back its whole "
                "samples.)",
            {kReplaceButton, kCancelButton},
            kCancelButton};
    case ExistingBank::Kind::InUse:
        return file_panel_question{
            quoted + " is open for writing in another program" +
                (existing.writer.empty() ? std::string() : " (" + existing.writer + ")") +
                ".\nIt can be neither replaced nor added to while that program writes it: "
                "choose another name, or this one again once the program is done.",
            {kCancelButton},
            kCancelButton};
    case ExistingBank::Kind::NotABank:
        break;
    }
    return std::nullopt; // some other file: the panel's own replace question
}

std::string AddingRefusal(status_t status, const entry_ref& bank, const AddingOpening& opening) {
    const BPath path(&bank);
    const std::string where = path.Path() != nullptr ? path.Path() : bank.name;
    switch (status) {
    case B_BUSY:
        return bank.name + " is open for writing in another program";
    case B_BAD_DATA:
        return "cannot add to " + where + ": it is not a complete bank (" +
               (opening.layout.trailingBytes > 0
                    ? std::to_string(opening.layout.trailingBytes) + " bytes after its end record"
                    : opening.layout.problem) +
               ")";
    default:
        return "cannot add to " + where + ": " + opening.error;
    }
}
