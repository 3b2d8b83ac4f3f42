// SPDX-License-Identifier: GPL-3.0-or-later
// Files dropped onto the window while a bank is open, imported one after another: folders
// stand for the files below them, each file gets its trace line and goes into the bank, the
// status line counts the samples added, and what was refused is told.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <Entry.h>
#include <Message.h>
#include <SupportDefs.h>

#include "DropReport.h"
#include "NaturalOrder.h"

class BankWriter;
class SampleImport;
class SampleList;

class DropImport {
public:
    // writer, import and list belong to the window and outlive this.
    DropImport(BankWriter& writer, SampleImport& import, SampleList& list)
        : writer_(writer), import_(import), list_(list) {}

    // Imports every file that the references in message's "refs" stand for, in their order.
    // bank is the open bank, which a dropped folder's files leave out.
    void Take(const BMessage& message, const entry_ref& bank);
    // After a drop: the notification of what it refused, if it refused anything.
    void TellRefusals();
    // One file of a drop: the trace line, the import, and for a sample added, the count, the
    // status line and the sample's row in the list. Returns the import's result.
    status_t ImportFile(const entry_ref& ref);

private:
    // One reference of a drop: the files it stands for, and the folders below it that could
    // not be read. A folder stands for the regular files below it in natural order
    // (FilesBelow), each taken as if dropped on its own; the bank itself is left out.
    struct DroppedEntry {
        std::vector<entry_ref> files;
        std::vector<FolderFiles::Unreadable> unreadable;
        bool folder = false; // it was a folder: files in it that hold no sound are left out
    };
    static DroppedEntry ExpandEntry(const entry_ref& ref, const entry_ref& bank);
    // One file of a drop; a refusal is told on standard error with its reason. A file inside a
    // dropped folder that holds no sound is left out instead, its name added to leftOut.
    void DropFile(const entry_ref& ref, bool insideFolder, std::vector<std::string>& leftOut);
    // Shows what the drops added and refused in the status line's tool tip.
    void ShowHistory();

    BankWriter& writer_;
    SampleImport& import_;
    SampleList& list_;
    // What this window's drops added and refused.
    DropReport report_;
};
