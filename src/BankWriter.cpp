// SPDX-License-Identifier: GPL-3.0-or-later
#include "BankWriter.h"

#include <cstdio>
#include <unistd.h>

#include <NodeInfo.h>

#include "BankRecords.h"
#include "InOrder.h"

std::unique_ptr<BFile> file;

namespace {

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

std::string BankWriter::Create(const std::string& where, const char* name, entry_ref& bank,
                               bool lock) {
    if (file != nullptr) {
        Close(); // a second answer completes the bank that is open
    }
    auto opened = std::make_unique<BFile>();
    // Replacing an existing file empties it: a bank never runs into an older file's bytes.
    // Only one program writes a bank: the lock comes before the emptying.
    status_t status =
        InOrder([&] { return get_ref_for_path(where.c_str(), &bank); },
                [&] {
                    return opened->SetTo(&bank, B_READ_WRITE | B_CREATE_FILE | B_ERASE_FILE |
                                                    (lock ? B_LOCK_FOR_WRITING : 0));
                });
    if (status == B_BUSY) {
        return std::string(name) + " is open for writing in another program";
    }
    if (status == B_OK) {
        Adopt(std::move(opened));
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

void BankWriter::Adopt(std::unique_ptr<BFile> opened) {
    file = std::move(opened);
    torn_ = false;
}

status_t BankWriter::WriteVar(int64 tag, const void* data, int64 length) {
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

status_t BankWriter::WriteFixed(int64 tag, int64 value) {
    if (file == nullptr) {
        return B_NO_INIT;
    }
    return InOrder([&] { return WriteInt64(*file, tag); },
                   [&] { return WriteInt64(*file, value); });
}

status_t BankWriter::AddMime(BFile* f) {
    BNodeInfo info;
    const status_t status =
        InOrder([&] { return info.SetTo(f); }, [&] { return info.SetType(kBankType); });
    if (status != B_OK) {
        std::fprintf(stderr, "kadrimo: cannot set the type of the bank: %s\n",
                     status_text(status).c_str());
    }
    return status;
}

status_t BankWriter::AppendSample(const std::string& name, const uint8* sound, int64 bytes) {
    // A bank holds only whole samples: a record that cannot be written takes the sample back.
    const off_t start = file->Position();
    if (start < 0) {
        return status_t(start);
    }
    const status_t status =
        InOrder([&] { return WriteFixed(SAMPLE_BEGIN, 0); },
                [&] { return WriteVar(SAMPLE_NAME, name.data(), int64(name.size())); },
                [&] { return WriteVar(SAMPLE_DATA, sound, bytes); },
                [&] { return WriteFixed(SAMPLE_END, 0); });
    if (status == B_OK) {
        // After the begin record, the name's tag, length and bytes, and the sound's tag and
        // length, each number 8 bytes.
        last_ = Appended{start, start + 16 + 16 + off_t(name.size()) + 16, bytes};
    } else {
        std::fprintf(stderr, "kadrimo: cannot add %s to the bank: %s\n", name.c_str(),
                     status_text(status).c_str());
        if (!CutBack(start)) {
            // Appending after the remains would bury them inside the bank, where no reader can
            // step over them; left at the end they read as a bank cut short.
            torn_ = true;
            std::fprintf(stderr,
                         "kadrimo: cannot remove what was written of %s: no more "
                         "samples go into this bank\n",
                         name.c_str());
        }
    }
    return status;
}

bool BankWriter::CutBack(off_t size) {
    // A cut that fails is harmless when nothing of the sample reached the file.
    off_t now = -1;
    if (file->SetSize(size) != B_OK && (file->GetSize(&now) != B_OK || now != size)) {
        return false;
    }
    return file->Seek(size, SEEK_FROM_START) == size;
}

status_t BankWriter::Close(const std::function<void()>& whileLocked) {
    if (file == nullptr) {
        return B_NO_INIT;
    }
    // Every step is tried whatever the one before it said: the first failure is the answer.
    status_t result = B_OK;
    const auto note = [&result](status_t status) {
        result = result == B_OK ? status : result;
        return status;
    };
    if (torn_) {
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
    torn_ = false;
    return result;
}
