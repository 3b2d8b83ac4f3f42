// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindow.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include <AppDefs.h>
#include <Application.h>
#include <Autolock.h>
#include <Box.h>
#include <DecodeAhead.h>
#include <MediaFile.h>
#include <MediaTrack.h>
#include <Message.h>
#include <NodeInfo.h>
#include <Notification.h>
#include <Path.h>

#include "BankAppend.h"
#include "ExistingBank.h"
#include "NaturalOrder.h"
#include "WindowIcon.h"

std::unique_ptr<BFile> file;
BStringView* label = nullptr;
char testo[100];
int32 num = 0;

namespace {

// A fixed record: tag and value.
constexpr off_t kFixedRecordSize = 16;

// The stored sound is always 4 bytes a frame, whatever the source's channel count.
constexpr int64 kStoredFrameSize = 4;

// The sound buffer holds this many times the announced length, so that a decoder that
// delivers more than it announced does not run out of room at once; what lies past the
// announced length is never written.
constexpr int64 kHeadroom = 3;
// How much of a large sample buffer is brought into memory ahead of the decoder at a time.
constexpr int64 kPrefaultBytes = int64(8) << 20;

// The largest buffer worth asking for: the machine's memory. Larger claims come from headers
// that cannot be true, or from sounds no sampler could load.
int64 MemoryLimit() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) {
        return std::numeric_limits<int64>::max();
    }
    return int64(pages) * int64(pageSize);
}

// Runs each step while every one before it succeeded: the first failure, or B_OK.
template <typename... Steps> status_t InOrder(Steps&&... steps) {
    status_t status = B_OK;
    ((status = status == B_OK ? steps() : status), ...);
    return status;
}

// 16-bit samples in the other byte order than the bank's.
void SwapBytes(uint8* samples, int64 count) {
    for (int64 i = 0; i < count; ++i) {
        std::swap(samples[2 * i], samples[2 * i + 1]);
    }
}

// Each 16-bit sample of a mono frame becomes both halves of a stereo frame at out.
void WidenMono(uint8* out, const uint8* in, int64 frames) {
    for (int64 j = 0; j < frames; ++j) {
        std::memcpy(out + 4 * j, in + 2 * j, 2);
        std::memcpy(out + 4 * j + 2, in + 2 * j, 2);
    }
}

// Writes all of size bytes; a short write is an error.
status_t WriteAll(BFile& target, const void* data, size_t size) {
    const ssize_t done = target.Write(data, size);
    if (done < 0) {
        return status_t(done);
    }
    return size_t(done) == size ? B_OK : B_IO_ERROR;
}

// Every number in a bank is a 64-bit little-endian integer, written as a piece of its own.
status_t WriteInt64(BFile& target, int64 value) {
    uint8 bytes[8];
    const auto bits = static_cast<uint64>(value);
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<uint8>(bits >> (8 * i));
    }
    return WriteAll(target, bytes, sizeof bytes);
}

} // namespace

MainWindow::MainWindow()
    : BWindow(BRect(250, 30, 530, 64), "Kadrimo v0.1", B_TITLED_WINDOW,
              B_OUTLINE_RESIZE | B_ASYNCHRONOUS_CONTROLS, B_CURRENT_WORKSPACE) {
    num = 0;
    auto* box = new BBox(BRect(0, 0, 281, 35), "toolbar", B_FOLLOW_ALL_SIDES,
                         B_WILL_DRAW | B_FRAME_EVENTS | B_NAVIGABLE_JUMP, B_FANCY_BORDER);
    AddChild(box); // the window owns its views
    label = new BStringView(BRect(0, 15, 281, 30), "label", "Please Set a File!",
                            B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
    label->SetAlignment(B_ALIGN_CENTER);
    box->AddChild(label);
    file = nullptr;
    filePanel = std::make_unique<BFilePanel>(B_SAVE_PANEL, &be_app_messenger, nullptr, 0, false,
                                             nullptr, nullptr, true, true);
    filePanel->SetExistingFileQuestion(&MainWindow::AskAboutExisting);
    SetIcon(kWindowIcon, kWindowIconSize);
}

MainWindow::~MainWindow() {
    ReleaseImport();
    label = nullptr;
}

// ---- The window ---------------------------------------------------------------------------

bool MainWindow::QuitRequested() {
    if (file != nullptr) {
        CloseBank();
    }
    be_app->PostMessage(B_QUIT_REQUESTED);
    return BWindow::QuitRequested();
}

void MainWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case B_SIMPLE_DATA: {
        if (file == nullptr) {
            filePanel->Show();
            break;
        }
        // The busy cursor shows only once the drop has taken a moment.
        SetBusy(true);
        report.BeginDrop();
        // Every file of the drop is known before the first is imported, so that those that
        // come next can be decoded while the ones before them go into the bank.
        std::vector<DroppedEntry> entries;
        std::vector<entry_ref> coming;
        entry_ref ref;
        for (int32 i = 0; message->FindRef("refs", i, &ref) == B_OK; ++i) {
            entries.push_back(ExpandEntry(ref));
            coming.insert(coming.end(), entries.back().files.begin(), entries.back().files.end());
        }
        const std::unique_ptr<BDecodeAhead> ahead = DecodeAheadFor(std::move(coming));
        std::vector<std::string> leftOut;
        for (const DroppedEntry& entry : entries) {
            for (const entry_ref& dropped : entry.files) {
                DropFile(dropped, entry.folder, leftOut);
            }
            for (const FolderFiles::Unreadable& unreadable : entry.unreadable) {
                std::fprintf(stderr, "kadrimo: refused %s: %s\n", unreadable.folder.c_str(),
                             unreadable.reason.c_str());
                report.Refused(std::filesystem::path(unreadable.folder).filename().string(),
                               unreadable.reason);
                ShowHistory();
            }
        }
        if (!leftOut.empty()) {
            std::fprintf(stderr, "kadrimo: %s\n", LeftOutLine(leftOut).c_str());
        }
        SetBusy(false);
        TellRefusals();
        break;
    }
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

MainWindow::DroppedEntry MainWindow::ExpandEntry(const entry_ref& ref) const {
    DroppedEntry entry;
    const BPath path(&ref);
    std::error_code code;
    if (path.Path() == nullptr || !std::filesystem::is_directory(path.Path(), code)) {
        entry.files.push_back(ref);
        return entry;
    }
    entry.folder = true;
    // The bank itself may lie below the folder: it is no sample of itself.
    struct stat bankInfo {};
    const BPath bankPath(&openBank);
    const bool haveBank = bankPath.Path() != nullptr && ::stat(bankPath.Path(), &bankInfo) == 0;
    FolderFiles found = FilesBelow(path.Path());
    for (const std::string& below : found.files) {
        struct stat info {};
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

void MainWindow::DropFile(const entry_ref& ref, bool insideFolder,
                          std::vector<std::string>& leftOut) {
    if (const status_t result = ImportDropped(*this, ref); result != B_OK) {
        const BPath path(&ref);
        const std::string reason = RefusalReason(result, ref);
        if (insideFolder && HoldsNoSound(reason)) {
            leftOut.push_back(ref.name);
            return;
        }
        std::fprintf(stderr, "kadrimo: refused %s: %s\n",
                     path.Path() ? path.Path() : ref.name.c_str(), reason.c_str());
        report.Refused(ref.name, reason);
    } else {
        report.Added(ref.name);
    }
    ShowHistory();
}

void MainWindow::ShowHistory() {
    label->SetToolTip(report.History().c_str());
}

void MainWindow::TellRefusals() {
    const DropReport::Notice notice = report.DropNotice();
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

// ---- The bank file writer -----------------------------------------------------------------

void MainWindow::InitFile(entry_ref directory, const char* name) {
    // The window's thread uses file for every drop: replace it only under the window's lock.
    BAutolock lock(this);
    if (!lock.IsLocked()) {
        return;
    }
    entry_ref bank;
    if (const std::string failure = OpenBank(directory, name, bank); !failure.empty()) {
        std::fprintf(stderr, "kadrimo: %s\n", failure.c_str());
        if (file == nullptr) {
            filePanel->Show();
        }
        return;
    }
    Opened(bank);
    label->SetText("Drag and Drop files here!");
}

void MainWindow::AppendFile(entry_ref directory, const char* name) {
    BAutolock lock(this);
    if (!lock.IsLocked()) {
        return;
    }
    std::string where;
    std::string failure = BankPath(directory, name, where);
    entry_ref bank;
    if (failure.empty()) {
        if (const status_t status = get_ref_for_path(where.c_str(), &bank); status != B_OK) {
            failure = "cannot add to " + where + ": " + status_text(status);
        } else {
            // The bank is looked at again under its writer lock: it may have changed since the
            // save panel's question.
            OpenForAdding(bank, failure);
        }
    }
    if (!failure.empty()) {
        std::fprintf(stderr, "kadrimo: %s\n", failure.c_str());
        if (file == nullptr) {
            filePanel->Show();
        }
    }
}

void MainWindow::Opened(const entry_ref& bank) {
    openBank = bank;
    SetTitle(bank.name.c_str());
}

status_t MainWindow::OpenForAdding(const entry_ref& bank, std::string& reason, bank::Layout* found,
                                   const bank::SampleSink& each) {
    BAutolock lock(this);
    if (!lock.IsLocked()) {
        reason = "the window is gone";
        return B_NO_INIT;
    }
    if (file != nullptr) {
        CloseBank(); // also when it is this bank: closing lets go of its lock
    }
    AddingOpening opening;
    const status_t status = OpenBankForAdding(bank, opening, each);
    const BPath path(&bank);
    const std::string where = path.Path() != nullptr ? path.Path() : bank.name;
    switch (status) {
    case B_OK:
        break;
    case B_BUSY:
        reason = bank.name + " is open for writing in another program";
        return status;
    case B_BAD_DATA:
        if (found != nullptr) {
            *found = opening.layout;
        }
        reason = "cannot add to " + where + ": it is not a complete bank (" +
                 (opening.layout.trailingBytes > 0
                      ? std::to_string(opening.layout.trailingBytes) + " bytes after its end record"
                      : opening.layout.problem) +
                 ")";
        return status;
    default:
        reason = "cannot add to " + where + ": " + opening.error;
        return status;
    }
    file = std::move(opening.file);
    openBank = bank;
    torn = false;
    num = int32(opening.layout.count);
    SetTitle(bank.name.c_str());
    std::snprintf(testo, sizeof testo, "File In Bank : %3d", int(num));
    label->SetText(testo);
    return B_OK;
}

std::string MainWindow::BankPath(const entry_ref& directory, const char* name, std::string& where) {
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

std::optional<file_panel_question> MainWindow::AskAboutExisting(const entry_ref& directory,
                                                                const char* name) {
    std::string where;
    if (!BankPath(directory, name, where).empty()) {
        return std::nullopt;
    }
    const ExistingBank existing = ExamineBank(where);
    const std::string quoted = std::string("\u201c") + name + "\u201d";
    switch (existing.kind) {
    case ExistingBank::Kind::Complete:
        return file_panel_question{
            quoted + " is a bank of " + std::to_string(existing.samples) +
                (existing.samples == 1 ? " sample" : " samples") +
                ".\nReplace it with an empty bank, or add the files you drop to it?",
            {kReplaceButton, kAddButton, kCancelButton}};
    case ExistingBank::Kind::Damaged:
        return file_panel_question{
            quoted + " is not a complete bank, so nothing can be added to it: " + existing.reason +
                ".\nReplace it with an empty bank? (qorbank repair can bring back its whole "
                "samples.)",
            {kReplaceButton, kCancelButton}};
    case ExistingBank::Kind::NotABank:
        break;
    }
    return std::nullopt; // some other file: the panel's own replace question
}

std::string MainWindow::OpenBank(const entry_ref& directory, const char* name, entry_ref& bank) {
    std::string where;
    if (std::string failure = BankPath(directory, name, where); !failure.empty()) {
        return failure;
    }
    if (file != nullptr) {
        CloseBank(); // a second answer completes the bank that is open
    }
    auto opened = std::make_unique<BFile>();
    // Replacing an existing file empties it: a bank never runs into an older file's bytes.
    // Only one program writes a bank: the lock comes before the emptying.
    status_t status =
        InOrder([&] { return get_ref_for_path(where.c_str(), &bank); },
                [&] {
                    return opened->SetTo(&bank, B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE |
                                                    (lockNewBanks ? B_LOCK_FOR_WRITING : 0));
                });
    if (status == B_BUSY) {
        return std::string(name) + " is open for writing in another program";
    }
    if (status == B_OK) {
        file = std::move(opened);
        status = WriteVar(BANK_HEADER, kBankMagic, sizeof kBankMagic);
        if (status != B_OK) {
            file->Close();
            file = nullptr;
            unlink(where.c_str()); // a bank without its header is no bank
        }
    }
    return status == B_OK ? std::string()
                          : "cannot create bank " + where + ": " + status_text(status);
}

status_t MainWindow::WriteVar(int64 tag, const void* data, int64 length) {
    if (file == nullptr) {
        return B_NO_INIT;
    }
    if (length < 0 || (data == nullptr && length > 0)) {
        return B_BAD_VALUE;
    }
    return InOrder([&] { return WriteInt64(*file, tag); },
                   [&] { return WriteInt64(*file, length); },
                   [&] { return length > 0 ? WriteAll(*file, data, size_t(length)) : B_OK; });
}

status_t MainWindow::WriteFixed(int64 tag, int64 value) {
    if (file == nullptr) {
        return B_NO_INIT;
    }
    return InOrder([&] { return WriteInt64(*file, tag); },
                   [&] { return WriteInt64(*file, value); });
}

status_t MainWindow::AddMime(BFile* f) {
    BNodeInfo info;
    const status_t status =
        InOrder([&] { return info.SetTo(f); }, [&] { return info.SetType(kBankType); });
    if (status != B_OK) {
        std::fprintf(stderr, "kadrimo: cannot set the type of the bank: %s\n",
                     status_text(status).c_str());
    }
    return status;
}

status_t MainWindow::CloseBank(const std::function<void()>& whileLocked) {
    if (file == nullptr) {
        return B_NO_INIT;
    }
    // Every step is tried whatever the one before it said: the first failure is the answer.
    status_t result = B_OK;
    const auto note = [&result](status_t status) {
        result = result == B_OK ? status : result;
        return status;
    };
    if (torn) {
        note(B_IO_ERROR);
        std::fprintf(stderr, "kadrimo: the bank is left without its end record: it ends in part "
                             "of a sample that could not be removed (qorbank repair completes "
                             "it)\n");
    } else {
        if (status_t status = note(WriteFixed(BANK_END, 0)); status != B_OK) {
            std::fprintf(stderr, "kadrimo: cannot write the end of the bank: %s\n",
                         status_text(status).c_str());
        }
        note(AddMime(file.get()));
    }
    if (status_t status = note(file->Sync()); status != B_OK) {
        std::fprintf(stderr, "kadrimo: cannot flush the bank to disk: %s\n",
                     status_text(status).c_str());
    }
    if (whileLocked) {
        whileLocked();
    }
    if (status_t status = note(file->Close()); status != B_OK) {
        std::fprintf(stderr, "kadrimo: cannot close the bank: %s\n", status_text(status).c_str());
    }
    file = nullptr;
    torn = false;
    return result;
}

// ---- The sample import --------------------------------------------------------------------

status_t MainWindow::AddSample(entry_ref ref) {
    if (file == nullptr) {
        return B_NO_INIT;
    }
    if (torn) {
        std::fprintf(stderr, "kadrimo: cannot add %s: the bank ends in part of a sample\n",
                     ref.name.c_str());
        return B_IO_ERROR;
    }
    // Whatever way the import ends, it keeps nothing of the file it read.
    struct Release {
        MainWindow* window;
        ~Release() { window->ReleaseImport(); }
    } release{this};
    const auto import = [&]() -> status_t {
        try {
            return InOrder([&] { return Negotiate(ref); }, [&] { return ReadAll(); },
                           [&] { return Append(ref); });
        } catch (const std::bad_alloc&) {
            return B_NO_MEMORY;
        }
    };
    status_t result = import();
    // Short of memory, the files decoded ahead give way before the file is refused for it.
    if (result == B_NO_MEMORY && BDecodeAhead::GiveWayForMemory()) {
        ReleaseImport();
        result = import();
    }
    return result;
}

std::string MainWindow::RefusalReason(status_t result, const entry_ref& ref) const {
    const BPath path(&ref);
    return DescribeRefusal(result, delivery, frameCount, path.Path() ? path.Path() : ref.name);
}

void MainWindow::ReleaseImport() {
    if (mediaFile != nullptr && mediaTrack != nullptr) {
        mediaFile->ReleaseTrack(mediaTrack);
    }
    mediaTrack = nullptr;
    mediaFile = nullptr;
    sampleData.Reset();
}

status_t MainWindow::Negotiate(const entry_ref& ref) {
    delivery = Delivery();
    mediaFile = std::make_unique<BMediaFile>(&ref);
    delivery.opened = mediaFile->InitCheck();
    mediaTrack = mediaFile->TrackAt(0);
    if (mediaTrack == nullptr) {
        return B_ERROR;
    }
    delivery.hasTrack = true;
    media_format format = RequestedFormat();
    delivery.negotiated = mediaTrack->DecodedFormat(&format);
    if (delivery.negotiated != B_OK) {
        return delivery.negotiated;
    }
    // Kept whether or not the format passes: a refusal is told from them.
    delivery.format = format.u.raw_audio;
    channelCount = delivery.format.channel_count;
    frameSize = channelCount * 2;
    frameRate = delivery.format.frame_rate;
    readBufferSize = delivery.format.buffer_size;
    return CheckDeliveredFormat(delivery.format);
}

status_t MainWindow::ReadAll() {
    int64 frame = 0;
    mediaTrack->SeekToFrame(&frame, 0);
    frameCount = mediaTrack->CountFrames();
    if (frameCount < 0) {
        return B_BAD_DATA;
    }
    if (frameCount > MemoryLimit() / (kStoredFrameSize * kHeadroom)) {
        return B_NO_MEMORY;
    }
    dataSize = frameCount * int64(frameSize);
    const int64 capacity = frameCount * kStoredFrameSize * kHeadroom;

    auto readBuffer = std::unique_ptr<uint8[], void (*)(void*)>(
        static_cast<uint8*>(std::malloc(readBufferSize)), &std::free);
    // Zeroed: a decoder that delivers less than it announced leaves silence, and the pages past
    // what is written are never touched.
    const bool allocated = sampleData.Allocate(size_t(capacity));
    if (readBuffer == nullptr || !allocated) {
        return B_NO_MEMORY;
    }
    status_t end = B_OK;
    const int64 reads = FillSampleData(readBuffer.get(), capacity, &end);
    if (end == B_NO_MEMORY) {
        return B_NO_MEMORY; // what was read is not the whole sound
    }
    if (channelCount == 1) {
        channelCount = 2;
        dataSize *= 2;
        frameSize *= 2;
    }

    std::printf("Duration in microseconds : %" PRId64 " ; Count frames : %" PRId64
                " ; Real Read : %" PRId64 " , TOTALYBYTES %" PRId64 " \n",
                mediaTrack->Duration(), mediaTrack->CountFrames(), reads, dataSize);

    frame = 0;
    mediaTrack->SeekToFrame(&frame, 0);
    mediaFile->ReleaseTrack(mediaTrack);
    mediaTrack = nullptr;
    return B_OK;
}

int64 MainWindow::FillSampleData(uint8* readBuffer, int64 capacity, status_t* end) {
    const bool swapBytes = delivery.format.byte_order == B_MEDIA_BIG_ENDIAN;
    const int64 framesPerBuffer = int64(readBufferSize / frameSize);
    int64 position = 0;
    int64 reads = 0;
    int64 delivered = 0;
    int64 reached = 0; // the furthest a decoder may have written straight into sampleData
    int64 prefaulted = 0;
    const int64 announced = frameCount * kStoredFrameSize;
    media_header header;
    for (;;) {
        // Stereo goes straight into the sample wherever a whole buffer still fits: the sound is
        // written once, by the decoder, instead of once more by a copy.
        const bool direct = channelCount == 2 && capacity - position >= int64(readBufferSize);
        if (position + 2 * int64(readBufferSize) > prefaulted && prefaulted < announced) {
            // A few MiB at a time: fewer faults, and hardly more of the buffer in memory at
            // once than a page-by-page fill would have by then.
            const int64 bytes = std::min(kPrefaultBytes, announced - prefaulted);
            sampleData.Prefault(size_t(prefaulted), size_t(bytes));
            prefaulted += bytes;
        }
        uint8* const target = direct ? sampleData.Data() + position : readBuffer;
        if (*end = mediaTrack->ReadFrames(target, &delivered, &header); *end != B_OK) {
            break;
        }
        // A decoder cannot hand over more than its buffer holds.
        const int64 frames = delivered < 0 ? 0 : std::min(delivered, framesPerBuffer);
        if (swapBytes) {
            SwapBytes(target, frames * channelCount);
        }
        if (channelCount == 2) {
            const int64 bytes = std::min(frames * int64(frameSize), capacity - position);
            if (direct) {
                reached = std::max(reached, position + int64(readBufferSize));
            } else {
                std::memcpy(sampleData.Data() + position, readBuffer, size_t(bytes));
            }
            position += bytes;
        } else {
            std::printf("z= %" PRId64 "\n", delivered);
            const int64 copied = std::min(frames, (capacity - position) / kStoredFrameSize);
            WidenMono(sampleData.Data() + position, readBuffer, copied);
            position += copied * kStoredFrameSize;
        }
        reads++;
    }
    // Whatever a decoder wrote past the frames it reported is no sound: silence, as allocated.
    if (reached > position) {
        std::memset(sampleData.Data() + position, 0, size_t(reached - position));
    }
    return reads;
}

status_t MainWindow::Append(const entry_ref& ref) {
    // A bank holds only whole samples: a record that cannot be written takes the sample back.
    const off_t start = file->Position();
    if (start < 0) {
        return status_t(start);
    }
    const status_t status =
        InOrder([&] { return WriteFixed(SAMPLE_BEGIN, 0); },
                [&] { return WriteVar(SAMPLE_NAME, ref.name.data(), int64(ref.name.size())); },
                [&] { return WriteVar(SAMPLE_DATA, sampleData.Data(), dataSize); },
                [&] { return WriteFixed(SAMPLE_END, 0); });
    if (status != B_OK) {
        std::fprintf(stderr, "kadrimo: cannot add %s to the bank: %s\n", ref.name.c_str(),
                     status_text(status).c_str());
        if (!CutBack(start)) {
            // Appending after the remains would bury them inside the bank, where no reader can
            // step over them; left at the end they read as a bank cut short.
            torn = true;
            std::fprintf(stderr,
                         "kadrimo: cannot remove what was written of %s: no more "
                         "samples go into this bank\n",
                         ref.name.c_str());
        }
    }
    return status;
}

bool MainWindow::CutBack(off_t size) {
    // A cut that fails is harmless when nothing of the sample reached the file.
    off_t now = -1;
    if (file->SetSize(size) != B_OK && (file->GetSize(&now) != B_OK || now != size)) {
        return false;
    }
    return file->Seek(size, SEEK_FROM_START) == size;
}
