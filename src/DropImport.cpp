// SPDX-License-Identifier: GPL-3.0-or-later
#include "DropImport.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

#include <Notification.h>
#include <Path.h>
#include <StringView.h>

#include "BankWriter.h"
#include "Import.h"
#include "SampleImport.h"
#include "SampleList.h"
#include "StatusLine.h"

// Imports one drop in three passes: references are expanded into entries, the files of every entry
// are handed to the decode-ahead hint, then each file is imported in that same order. ImportFile
// does the append and DropFile turns its result into an addition, a refusal or a left-out name.
// Additions and refusals collect in report_, which feeds the tool tip after each file and, through
// TellRefusals once Take has returned, the notification. Take has to come first, since BeginDrop
// clears what the previous drop refused.
void DropImport::Take(const BMessage& message, const entry_ref& bank) {
    report_.BeginDrop();
    // Every file of the drop is known before the first is imported, so that those that come
    // next can be decoded while the ones before them go into the bank.
    std::vector<DroppedEntry> entries;
    std::vector<entry_ref> coming;
    entry_ref ref;
    for (int32 i = 0; message.FindRef("refs", i, &ref) == B_OK; ++i) {
        entries.push_back(ExpandEntry(ref, bank));
        coming.insert(coming.end(), entries.back().files.begin(), entries.back().files.end());
    }
    // Nothing below names this object; the local keeps it alive until Take returns, so the hint
    // lasts through the final import.
    const std::unique_ptr<BDecodeAhead> ahead = DecodeAheadFor(std::move(coming));
    std::vector<std::string> leftOut;
    for (const DroppedEntry& entry : entries) {
        for (const entry_ref& dropped : entry.files) {
            DropFile(dropped, entry.folder, leftOut);
        }
        for (const FolderFiles::Unreadable& unreadable : entry.unreadable) {
            std::fprintf(stderr, "kadrimo: refused %s: %s\n", unreadable.folder.c_str(),
                         unreadable.reason.c_str());
            report_.Refused(std::filesystem::path(unreadable.folder).filename().string(),
                            unreadable.reason);
            // DropFile refreshes the tool tip itself, but an unreadable folder never passes
            // through it.
            ShowHistory();
        }
    }
    // One line for the whole drop, however many folders it held. These names never enter report_,
    // so neither the tool tip nor the notification mentions them.
    if (!leftOut.empty()) {
        std::fprintf(stderr, "kadrimo: %s\n", LeftOutLine(leftOut).c_str());
    }
}

// A refused file changes neither the count nor the list. The report is left to DropFile, so a
// caller coming straight here leaves no history line.
status_t DropImport::ImportFile(const entry_ref& ref) {
    std::printf("try lo load %s\n", ref.name.c_str());
    const status_t result = import_.AddTo(writer_, ref);
    if (result == B_OK) {
        num++;
        ShowCount();
        const BankWriter::Appended& appended = writer_.LastAppended();
        // The row number is taken before the row exists: with four rows listed, the new one
        // becomes 5.
        list_.Add({list_.Count() + 1, ref.name, uint64(appended.sound), uint64(appended.bytes)});
    }
    return result;
}

DropImport::DroppedEntry DropImport::ExpandEntry(const entry_ref& ref, const entry_ref& bank) {
    DroppedEntry entry;
    const BPath path(&ref);
    std::error_code code;
    // With an error code is_directory does not throw, and a failure reads as "no folder". A path
    // that has vanished therefore goes on as a single file, and the import gives the reason.
    if (path.Path() == nullptr || !std::filesystem::is_directory(path.Path(), code)) {
        entry.files.push_back(ref);
        return entry;
    }
    entry.folder = true;
    // The bank itself may lie below the folder: it is no sample of itself.
    struct stat bankInfo {};
    const BPath bankPath(&bank);
    const bool haveBank = bankPath.Path() != nullptr && ::stat(bankPath.Path(), &bankInfo) == 0;
    FolderFiles found = FilesBelow(path.Path());
    for (const std::string& below : found.files) {
        struct stat info {};
        // Device and inode are compared, not paths, so the bank is recognised through a link or
        // another spelling too. A file that cannot be examined stays in, for the import to judge.
        if (haveBank && ::stat(below.c_str(), &info) == 0 && info.st_dev == bankInfo.st_dev &&
            info.st_ino == bankInfo.st_ino) {
            continue;
        }
        entry_ref fileRef;
        if (get_ref_for_path(below.c_str(), &fileRef) == B_OK) {
            entry.files.push_back(fileRef);
        }
    }
    entry.unreadable = std::move(found.unreadable);
    return entry;
}

void DropImport::DropFile(const entry_ref& ref, bool insideFolder,
                          std::vector<std::string>& leftOut) {
    if (const status_t result = ImportFile(ref); result != B_OK) {
        const BPath path(&ref);
        // Asked before the next import, because the answer draws on what import_ learnt of this
        // file.
        const std::string reason = import_.RefusalReason(result, ref);
        // A picture dropped by itself is refused with a reason; the same picture inside a dropped
        // folder is only left out.
        if (insideFolder && HoldsNoSound(reason)) {
            leftOut.push_back(ref.name);
            return;
        }
        std::fprintf(stderr, "kadrimo: refused %s: %s\n",
                     path.Path() ? path.Path() : ref.name.c_str(), reason.c_str());
        report_.Refused(ref.name, reason);
    } else {
        const std::string warning = import_.Warning();
        if (!warning.empty()) {
            const BPath path(&ref);
            std::fprintf(stderr, "kadrimo: warning: %s: %s\n",
                         path.Path() ? path.Path() : ref.name.c_str(), warning.c_str());
        }
        report_.Added(ref.name, warning);
    }
    ShowHistory();
}

void DropImport::ShowHistory() {
    label->SetToolTip(report_.History().c_str());
}

void DropImport::TellRefusals() {
    const DropReport::Notice notice = report_.DropNotice();
    if (notice.title.empty()) {
        return;
    }
    BNotification notification;
    notification.SetGroup("Kadrimo");
    notification.SetIconName("kadrimo");
    notification.SetDesktopEntry("io.github.kadrimo.Kadrimo");
    notification.SetTitle(notice.title.c_str());
    notification.SetContent(notice.body.c_str());
    notification.Send();
}
