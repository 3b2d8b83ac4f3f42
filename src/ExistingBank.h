// SPDX-License-Identifier: GPL-3.0-or-later
// What a file that is already there is to the window: a complete bank it can add to, a bank
// that is damaged, no bank at all, or a file another program is writing.
#pragma once

#include <string>

#include <SupportDefs.h>

struct ExistingBank {
    enum class Kind {
        NotABank, // it does not begin with a bank's header, or cannot be read
        Complete, // whole samples and the end record, nothing after it
        Damaged,  // a bank's beginning, but not complete
        InUse,    // another program holds it as its writer: neither replaced nor added to
    };
    Kind kind = Kind::NotABank;
    int64 samples = 0;   // the whole samples it holds
    off_t endRecord = 0; // Complete: the offset of its end record
    std::string reason;  // Damaged: what is wrong, in the words qorbank verify uses
    std::string writer;  // InUse: the program holding it and its process ("qorbank, process
                         // 4242"), empty where that cannot be seen
};

// Reads the bank at path; changes nothing.
ExistingBank ExamineBank(const std::string& path);
