// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: status line, save panel, drop handling, the bank file writer and the sample
// import.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Entry.h>
#include <File.h>
#include <FilePanel.h>
#include <MediaDefs.h>
#include <StringView.h>
#include <Window.h>

#include "BankReader.h"
#include "DropReport.h"
#include "Import.h"
#include "NaturalOrder.h"
#include "SampleBuffer.h"

class BMediaFile;
class BMediaTrack;

// Record tags of the bank file. Variable records (tag, length, payload) use the 800s, fixed
// records (tag, value) the 400s; every number is a 64-bit little-endian integer.
constexpr int64 BANK_HEADER = 800;
constexpr int64 SAMPLE_BEGIN = 400;
constexpr int64 SAMPLE_NAME = 802;
constexpr int64 SAMPLE_DATA = 804;
constexpr int64 SAMPLE_END = 401;
constexpr int64 BANK_END = 402;

// The header record's payload: "QORBANK01" and a zero byte.
constexpr char kBankMagic[10] = {'Q', 'O', 'R', 'B', 'A', 'N', 'K', '0', '1', '\0'};
constexpr const char* kBankType = "audio/QOR-Bank";

// The save panel's question when the name chosen is a bank already: its buttons, the last of
// which cancels. The panel's answer carries the button chosen as "answer".
constexpr const char* kReplaceButton = "Replace";
constexpr const char* kAddButton = "Add to it";
constexpr const char* kCancelButton = "Cancel";

// The open bank file, null while none is open. Used on the window's thread and, under the
// window's lock, by InitFile on the application's thread.
extern std::unique_ptr<BFile> file;
// The status line; the window owns it.
extern BStringView* label;
// The status line's text after each import.
extern char testo[100];
// Samples added to the bank since the window was built.
extern int32 num;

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
    // the bank is complete and flushed, before its file and its writer lock go: what it reads
    // of the bank no other writer can have changed.
    status_t CloseBank(const std::function<void()>& whileLocked = {});
    // Decodes ref to 16-bit stereo at 44,100 Hz and appends it to the bank as one sample. On
    // any failure the bank is left as it was.
    status_t AddSample(entry_ref ref);
    // Why the last AddSample refused ref, in words, from its result and what the import kept
    // of the file.
    std::string RefusalReason(status_t result, const entry_ref& ref) const;

    // The save panel; belongs to the window.
    std::unique_ptr<BFilePanel> filePanel;
    // Whether a bank the window creates is opened under its writer lock. A caller that holds
    // the file's lock itself (qorbank build holds its partial file) clears it, since a second
    // lock on the same file would refuse the window.
    bool lockNewBanks = true;

private:
    // One reference of a drop: the files it stands for, and the folders below it that could
    // not be read. A folder stands for the regular files below it in natural order
    // (FilesBelow), each taken as if dropped on its own; the bank itself is left out.
    struct DroppedEntry {
        std::vector<entry_ref> files;
        std::vector<FolderFiles::Unreadable> unreadable;
        bool folder = false; // files were found below a folder
    };
    DroppedEntry ExpandEntry(const entry_ref& ref) const;
    // One file of a drop; a refusal is told on standard error with its reason. A file found
    // below a folder that holds no sound is no refusal: its name goes to leftOut instead.
    void DropFile(const entry_ref& ref, bool insideFolder, std::vector<std::string>& leftOut);
    // Creates and opens the bank name inside directory with its header; the reason for the
    // user when it cannot, empty when file is the new bank.
    std::string OpenBank(const entry_ref& directory, const char* name, entry_ref& bank);
    // The bank's path from the save panel's answer in where; the reason when there is none.
    static std::string BankPath(const entry_ref& directory, const char* name, std::string& where);
    // The bank just opened as bank, shown in the title.
    void Opened(const entry_ref& bank);
    // Whether a bank's own name found in the save panel holds one, and what to ask about it.
    static std::optional<file_panel_question> AskAboutExisting(const entry_ref& directory,
                                                               const char* name);
    // Shows the tool tip, and after a drop the notification of what it refused.
    void ShowHistory();
    void TellRefusals();

    // The steps of AddSample. Negotiate opens ref and agrees its format with the decoder,
    // ReadAll reads every frame into sampleData, Append writes the sample's records.
    status_t Negotiate(const entry_ref& ref);
    status_t ReadAll();
    // The reads made; end gets what the read that ended them answered.
    int64 FillSampleData(uint8* readBuffer, int64 capacity, status_t* end);
    status_t Append(const entry_ref& ref);
    // Drops what an import holds, whichever way it ended.
    void ReleaseImport();
    // Cuts the bank back to size after a sample that could not be written whole. False when
    // part of that sample stays in the file.
    bool CutBack(off_t size);

    // The open bank ends in part of a sample that could not be cut back: nothing may follow
    // it, not even the end record, so that the bank reads as cut short and repair drops it.
    bool torn = false;
    // The bank that is open, or was last; drops of a folder leave it out.
    entry_ref openBank;
    // What this window's drops added and refused.
    DropReport report;

    // The state of the last import.
    Delivery delivery;
    std::unique_ptr<BMediaFile> mediaFile;
    BMediaTrack* mediaTrack = nullptr; // belongs to mediaFile
    float frameRate = 0;
    uint32 channelCount = 0;
    uint32 frameSize = 0;
    int64 frameCount = 0;
    int64 dataSize = 0;
    size_t readBufferSize = 0;
    SampleBuffer sampleData;
};
