// SPDX-License-Identifier: GPL-3.0-or-later
// The one open bank file and the records written into it: creating a bank with its header,
// appending a sample whole or not at all, and completing the bank with its end record and type.
#pragma once

#include <functional>

#include <memory>
#include <string>

#include <Entry.h>
#include <File.h>
#include <SupportDefs.h>

// The open bank file, null while none is open. Used on the window's thread and, under the
// window's lock, by InitFile on the application's thread.
extern std::unique_ptr<BFile> file;

class BankWriter {
public:
    // Creates the file at where (empties it when it is there) under the writer lock, writes the
    // header and makes it the open bank; bank is its reference. The reason for the user when it
    // cannot, empty on success. An open bank is completed first.
    // lock false leaves the writer lock to a caller that holds the file's lock itself.
    std::string Create(const std::string& where, const char* name, entry_ref& bank,
                       bool lock = true);
    // Makes opened, a bank open for adding at its end, the open bank. Takes ownership.
    void Adopt(std::unique_ptr<BFile> opened);

    // Write one record at the end of the open bank. B_NO_INIT without an open bank.
    status_t WriteVar(int64 tag, const void* data, int64 length);
    status_t WriteFixed(int64 tag, int64 value);
    // Gives f the bank's file type; B_OK or why not (also told on standard error).
    static status_t AddMime(BFile* f);

    // The four records of one sample. On a failure the bank is cut back to where the sample
    // began; when even that fails the bank is torn.
    status_t AppendSample(const std::string& name, const uint8* sound, int64 bytes);
    // Where the last sample appended lies in the bank: its begin record and its frames.
    struct Appended {
        off_t begin = 0;
        off_t sound = 0;
        int64 bytes = 0;
    };
    const Appended& LastAppended() const { return last_; }
    // The open bank ends in part of a sample that could not be cut back: nothing may follow
    // it, not even the end record, so that the bank reads as cut short and repair drops it.
    bool Torn() const { return torn_; }

    // Writes the end record and the type, flushes and closes the bank; file is null after.
    // B_OK, or the first step that failed (each failure is also told on standard error).
    // B_NO_INIT without an open bank. whileLocked, when given, runs once the bank is complete
    // and flushed, before its file and its writer lock go: what it reads of the bank no other
    // writer can have changed.
    status_t Close(const std::function<void()>& whileLocked = {});

private:
    // Cuts the bank back to size after a sample that could not be written whole. False when
    // part of that sample stays in the file.
    bool CutBack(off_t size);

    bool torn_ = false;
    Appended last_;
};
