// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzzes the sample import: each input becomes a file that the application's own window adds
// to its open bank as it adds each file of a drop. Beyond what the sanitizers catch, the bank
// must stay true after every input: a refused file leaves it as it was, an added one is one
// whole sample under the file's name whose sound is 4 bytes for each frame the decoder
// delivers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "BankFormat.h"
#include "BankReader.h"
#include "Import.h"
#include "ImportCheck.h"
#include "MainWindow.h"
#include "TheApp.h"

namespace {

// Lives as long as the process: the application, its window (which the platform owns) and
// the folder that holds the bank and each input.
TheApp* app = nullptr;
std::string folder;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "import fuzzer: %s\n", what);
    std::abort();
}

void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        Fail("cannot write the input file");
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) {
            Fail("cannot write the input file");
        }
        done += size_t(n);
    }
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The import's trace lines, millions of them, would only slow the fuzzer down; its own
    // report goes to standard error.
    if (const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC); devnull >= 0) {
        ::dup2(devnull, 1);
        ::close(devnull);
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "kadrimo-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        Fail("cannot make a folder");
    }
    folder = pattern;
    // The inputs and banks of the last run go with the process, however it ends normally.
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    // A header may claim gigabytes of sound; the bank must never grow that far here.
    const rlimit limit{rlim_t(64) << 20, rlim_t(64) << 20};
    setrlimit(RLIMIT_FSIZE, &limit);

    app = new TheApp(kSignature); // never deleted: the window's thread runs to the end
    entry_ref directory;
    get_ref_for_path(folder.c_str(), &directory);
    if (!WithWindowLocked(*app,
                          [&](MainWindow& window) { window.InitFile(directory, "fuzz.bank"); })) {
        Fail("cannot lock the window");
    }
    if (file == nullptr) {
        Fail("no bank is open");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = folder + "/input.snd";
    WriteInput(input, data, size);
    entry_ref ref;
    get_ref_for_path(input.c_str(), &ref);

    status_t status = B_NO_INIT;
    const bool locked = WithWindowLocked(*app, [&](MainWindow& window) {
        // Each input starts from a bank that holds only its header.
        file->SetSize(off_t(bank::kHeaderBytes));
        file->Seek(off_t(bank::kHeaderBytes), SEEK_FROM_START);
        status = window.ImportDropped(ref);
    });
    if (!locked) {
        Fail("cannot lock the window");
    }

    const int fd = ::open((folder + "/fuzz.bank").c_str(), O_RDONLY | O_CLOEXEC);
    bank::Layout layout;
    std::string error;
    if (fd < 0 || !bank::ScanBank(fd, layout, error)) {
        Fail("cannot read the bank back");
    }
    ::close(fd);
    if (layout.verdict != bank::Verdict::CutShort || layout.wholeEnd != layout.fileSize) {
        Fail("the bank holds a partial record after an import");
    }
    if (status != B_OK) {
        if (!layout.samples.empty() || layout.fileSize != bank::kHeaderBytes) {
            Fail("a refused file changed the bank");
        }
        return 0;
    }
    if (layout.samples.size() != 1 || layout.samples[0].name != "input.snd") {
        Fail("an added file is not one sample under its name");
    }
    const int64 delivered = DeliveredFrames(input);
    if (delivered < 0 || layout.samples[0].soundLength != uint64_t(delivered) * 4) {
        std::fprintf(stderr, "import fuzzer: %lld frames delivered, %llu bytes stored\n",
                     static_cast<long long>(delivered),
                     static_cast<unsigned long long>(layout.samples[0].soundLength));
        Fail("the stored sound is not 4 bytes for each frame delivered");
    }
    return 0;
}
