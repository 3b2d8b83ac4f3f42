// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a complete bank to add samples to it, in its own place: for the window's "add to an
// existing bank" and for qorbank add alike, so that both append the same way.
//
// A bank is appended to without rewriting a byte of what it holds: the end record is cut off,
// the new samples go after the last old one, and closing writes a new end record. Until then
// the file reads as a bank cut short, which repair completes with every old sample and every
// new one that was written whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <Entry.h>
#include <File.h>
#include <SupportDefs.h>

#include "BankReader.h"

struct AddingOpening {
    std::unique_ptr<BFile> file; // the open bank, at its end, holding the writer lock
    bank::Layout layout; // the bank as it was found (for a refusal, what is wrong); its samples
                         // are counted, not kept
    std::string error;   // why the file could not be opened or read, in words
};

// Opens the existing bank file at ref for adding. B_OK: opening.file holds the writer lock and
// stands where the end record was, which is gone. B_BUSY: another program writes the bank.
// B_BAD_DATA: the file is no complete bank (damaged, cut short, or bytes after its end record;
// opening.layout tells what), and it is left as it was. Any other result: the file could not
// be opened, read or cut, said in opening.error. Nothing is created. each, when given, gets
// every sample the bank holds as the scan under the lock finds it.
status_t OpenBankForAdding(const entry_ref& ref, AddingOpening& opening,
                           const bank::SampleSink& each = {});

// A bank's name and a sample's new name are one leaf name: not empty, not "." or "..", and
// without a '/'.
bool IsLeafName(const std::string& name);
