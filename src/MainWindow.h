// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the status line, the save panel, and the open bank that drops go into. The
// writing of the bank (BankWriter), the import of one file (SampleImport) and a drop's files
// (DropImport) are parts of their own, which the window calls.
#pragma once

#include <functional>

#include <memory>
#include <string>

#include <Entry.h>
#include <File.h>
#include <FilePanel.h>
#include <StringView.h>
#include <Window.h>

#include "BankChoice.h"
#include "BankReader.h"
#include "BankRecords.h"
#include "BankWriter.h"
#include "DropImport.h"
#include "SampleImport.h"
#include "SampleList.h"
#include "StatusLine.h"

class MainWindow : public BWindow {
public:
    MainWindow();
    ~MainWindow() override;

    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;

    // Creates the bank name inside directory and writes its header. An open bank is completed
    // first. On failure no bank is open, the reason goes to standard error and the save panel
    // comes back. Takes the window's lock.
    void InitFile(entry_ref directory, const char* name);
    // Opens the complete bank name inside directory for adding samples to it, as OpenForAdding
    // does; a bank that cannot be added to is refused as InitFile refuses: the reason on
    // standard error, and the save panel again when no bank is open. Takes the window's lock.
    void AppendFile(entry_ref directory, const char* name);
    // Opens the existing complete bank at bank for adding samples after its last one, as
    // OpenBankForAdding does; an open bank is completed first. The title becomes the bank's
    // name and the count starts from the samples it already holds. B_OK, or the result of
    // OpenBankForAdding with the reason for the user in reason; for B_BAD_DATA, found (when
    // given) gets the layout that makes it no complete bank. Takes the window's lock.
    // each, when given, gets every sample the bank holds, as OpenBankForAdding found it.
    status_t OpenForAdding(const entry_ref& bank, std::string& reason,
                           bank::Layout* found = nullptr, const bank::SampleSink& each = {});
    // Write one record at the end of the open bank. B_NO_INIT without an open bank.
    status_t WriteVar(int64 tag, const void* data, int64 length);
    status_t WriteFixed(int64 tag, int64 value);
    // Gives f the bank's file type; B_OK or why not.
    status_t AddMime(BFile* f);
    // Writes the end record and the type, flushes and closes the bank, as closing the window
    // does; file is null after. B_OK, or the first step that failed (each failure is also told
    // on standard error). B_NO_INIT without an open bank. whileLocked, when given, runs once
    // the bank is complete and flushed, before its file and its writer lock go.
    status_t CloseBank(const std::function<void()>& whileLocked = {});
    // Decodes ref to 16-bit stereo at 44,100 Hz and appends it to the bank as one sample. On
    // any failure the bank is left as it was.
    status_t AddSample(entry_ref ref);
    // Why the last AddSample refused ref, in words, from its result and what the import kept
    // of the file.
    std::string RefusalReason(status_t result, const entry_ref& ref) const;
    // After the last AddSample added a sample: what of the file's sound it lacks, in words;
    // empty when the file decoded whole.
    std::string ImportWarning() const;
    // One file of a drop, as the window takes it: the trace line, AddSample, and for a sample
    // added, the count and the status line. Call with the window locked; returns AddSample's
    // result.
    status_t ImportDropped(const entry_ref& ref);

    // The samples of the open bank as listed, with the row selected. Call with the window
    // locked.
    const SampleList& Samples() const { return samples; }

    // Whether a bank the window creates is opened under its writer lock. A caller that holds
    // the file's lock itself (qorbank build holds its partial file) clears it, since a second
    // lock on the same file would refuse the window.
    bool lockNewBanks = true;

    // The save panel; belongs to the window.
    std::unique_ptr<BFilePanel> filePanel;

    // The window's size when it opens: the list shows about ten rows.
    static constexpr float kDefaultWidth = 560;
    static constexpr float kDefaultHeight = 320;

private:
    // The list of samples below the status line.
    void AddSampleList();
    // The bank just opened as bank, shown in the title.
    void Opened(const entry_ref& bank);

    // The bank that is open, or was last; drops of a folder leave it out.
    entry_ref openBank;
    BankWriter writer;
    SampleImport import;
    SampleList samples;
    DropImport drop{writer, import, samples};
};
