// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding ahead changes nothing an importer sees: the same format, counts, reads and sound,
// file by file, whether a worker decoded the file or the importer's own open did; a file that
// changed in between is decoded again; a budget too small for a file leaves it to the importer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "DecodeAhead.h"
#include "MediaFile.h"
#include "MediaTestSupport.h"
#include "MediaTrack.h"
#include "TestSupport.h"

namespace {

using audio_fixtures::Kind;
using media_testing::RefFor;
using media_testing::ShortAt44100;
namespace fs = std::filesystem;

// Everything an import of path sees, in the order AddSample asks for it.
std::string Transcript(const fs::path& path) {
    std::string seen;
    const auto note = [&seen](const std::string& what, long long value) {
        seen += what + "=" + std::to_string(value) + ";";
    };
    const entry_ref ref = RefFor(path);
    BMediaFile file(&ref);
    note("init", file.InitCheck());
    note("tracks", file.CountTracks());
    BMediaTrack* track = file.TrackAt(0);
    if (track == nullptr) {
        return seen + "no track";
    }
    media_format format = ShortAt44100();
    note("negotiated", track->DecodedFormat(&format));
    const media_raw_audio_format& raw = format.u.raw_audio;
    note("rate", (long long)raw.frame_rate);
    note("channels", raw.channel_count);
    note("format", raw.format);
    note("order", raw.byte_order);
    note("buffer", (long long)raw.buffer_size);
    if (!media_testing::BankTakes(raw)) {
        return seen + "refused";
    }
    int64 frame = 0;
    track->SeekToFrame(&frame, 0);
    note("frames", track->CountFrames());
    std::vector<char> buffer(raw.buffer_size);
    std::string sound;
    status_t status = B_OK;
    for (;;) {
        int64 frames = 0;
        media_header header;
        status = track->ReadFrames(buffer.data(), &frames, &header);
        if (status != B_OK) {
            break;
        }
        note("read", frames);
        note("used", (long long)header.size_used);
        note("at", header.start_time);
        sound.append(buffer.data(), size_t(frames) * raw.channel_count * 2);
    }
    note("sound", (long long)std::hash<std::string>{}(sound));
    note("bytes", (long long)sound.size());
    note("end", status);
    note("duration", track->Duration());
    note("counted", track->CountFrames());
    const media_private::FrameCorrections corrections = media_private::CorrectionsOf(*track);
    note("padded", corrections.padded);
    note("dropped", corrections.dropped);
    frame = 0;
    track->SeekToFrame(&frame, 0);
    note("released", file.ReleaseTrack(track));
    return seen;
}

std::vector<std::string> TranscriptsOf(const std::vector<fs::path>& paths) {
    std::vector<std::string> all;
    for (const fs::path& path : paths) {
        all.push_back(Transcript(path));
    }
    return all;
}

std::vector<entry_ref> RefsOf(const std::vector<fs::path>& paths) {
    std::vector<entry_ref> refs;
    for (const fs::path& path : paths) {
        refs.push_back(RefFor(path));
    }
    return refs;
}

// Files are handed over only once they have been left alone for a while (a change soon after a
// change may not show in the time stamps): the tests' files are made just before.
void LetSettle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

BDecodeAhead::Acceptance Accepts() {
    return media_testing::BankTakes;
}

// Every kind of fixture, refused ones among them, over and over: count files, each a copy of
// its own.
std::vector<fs::path> ManyFiles(const testing_support::TempDir& dir, int count) {
    const Kind kinds[] = {
        Kind::Stereo16, Kind::Mono16,        Kind::Flac,     Kind::Mp3Gapless,  Kind::Mp3Plain,
        Kind::Vorbis,   Kind::Opus,          Kind::AacM4a,   Kind::Rate48000,   Kind::Rate22050,
        Kind::Int24,    Kind::Float32,       Kind::Empty,    Kind::OneFrame,    Kind::ThreeChannels,
        Kind::NotMedia, Kind::TruncatedFlac, Kind::ZeroRate, Kind::ManyChannels};
    std::vector<fs::path> paths;
    for (int i = 0; i < count; ++i) {
        const fs::path& source = media_testing::SharedFixture(kinds[i % std::size(kinds)]).path;
        paths.push_back(dir / (std::to_string(i) + "-" + source.filename().string()));
        fs::copy_file(source, paths.back());
    }
    return paths;
}

TEST(DecodeAhead, TwoHundredFilesReadAsWithoutIt) {
    testing_support::TempDir dir;
    const std::vector<fs::path> paths = ManyFiles(dir, 200);
    const std::vector<std::string> alone = TranscriptsOf(paths);
    LetSettle();

    BDecodeAhead ahead(RefsOf(paths), ShortAt44100(), Accepts(), {-1, 4});
    const std::vector<std::string> withHint = TranscriptsOf(paths);
    ASSERT_EQ(withHint.size(), alone.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(withHint[i], alone[i]) << paths[i].filename();
    }
    const BDecodeAhead::Counts counts = ahead.Statistics();
    EXPECT_GT(counts.handedOver, 0);
    EXPECT_EQ(counts.changed, 0);
    EXPECT_LE(counts.peakHeld, BDecodeAhead::DefaultBudget());
    int refusals = 0;
    for (const std::string& seen : alone) {
        refusals += seen.ends_with("refused") || seen.ends_with("no track");
    }
    EXPECT_GT(refusals, 20); // the corpus does hold files the import refuses
}

// What a worker decoded is handed over only while the file is still the one it read.
TEST(DecodeAhead, FileChangedBeforeTheImportIsDecodedAgain) {
    struct Change {
        const char* what;
        void (*apply)(const fs::path& file, const fs::path& other);
    };
    const Change changes[] = {
        {"replaced by another file (a new inode)",
         [](const fs::path& file, const fs::path& other) {
             const fs::path next = file.string() + ".new";
             fs::copy_file(other, next);
             fs::rename(next, file);
         }},
        {"rewritten in place, same size",
         [](const fs::path& file, const fs::path&) {
             std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
             stream.seekp(-400, std::ios::end);
             const std::string noise(200, '\x55');
             stream.write(noise.data(), std::streamsize(noise.size()));
         }},
        {"cut short", [](const fs::path& file,
                         const fs::path&) { fs::resize_file(file, fs::file_size(file) / 2); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        testing_support::TempDir dir;
        const fs::path first = dir / "first.wav";
        const fs::path second = dir / "second.wav";
        fs::copy_file(media_testing::SharedFixture(Kind::Mono16).path, first);
        fs::copy_file(media_testing::SharedFixture(Kind::Stereo16).path, second);
        const std::string before = Transcript(second);
        LetSettle();

        BDecodeAhead ahead(RefsOf({first, second}), ShortAt44100(), Accepts(), {-1, 1});
        ASSERT_TRUE(testing_support::WaitFor([&] { return ahead.Statistics().decoded == 1; }));
        change.apply(second, media_testing::SharedFixture(Kind::Rate48000).path);
        const std::string expected = [&] {
            BDecodeAhead::Limits none{-1, 0};
            BDecodeAhead off({}, ShortAt44100(), Accepts(), none); // hides the other one
            return Transcript(second);
        }();
        EXPECT_NE(expected, before);

        EXPECT_EQ(Transcript(first), TranscriptsOf({first})[0]);
        EXPECT_EQ(Transcript(second), expected);
        EXPECT_EQ(ahead.Statistics().changed, 1);
        EXPECT_EQ(ahead.Statistics().handedOver, 0);
    }
}

TEST(DecodeAhead, BudgetsSmallerThanTheFilesLeaveThemToTheImporter) {
    testing_support::TempDir dir;
    std::vector<fs::path> paths;
    for (int i = 0; i < 6; ++i) {
        paths.push_back(dir / (std::to_string(i) + ".wav"));
        fs::copy_file(media_testing::SharedFixture(Kind::Stereo16).path, paths.back());
    }
    const std::vector<std::string> alone = TranscriptsOf(paths);
    LetSettle();
    const int64 oneFile = audio_fixtures::kSourceFrames * 4;
    struct Case {
        const char* what;
        int64 budget;
        bool handedOver;
    };
    const Case cases[] = {
        {"smaller than one file", oneFile / 2, false},
        {"room for one file, not two", oneFile + oneFile / 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BDecodeAhead ahead(RefsOf(paths), ShortAt44100(), Accepts(), {c.budget, 3});
        EXPECT_EQ(TranscriptsOf(paths), alone);
        const BDecodeAhead::Counts counts = ahead.Statistics();
        EXPECT_LE(counts.peakHeld, c.budget);
        EXPECT_EQ(counts.handedOver > 0, c.handedOver);
        EXPECT_EQ(counts.tooLarge > 0, !c.handedOver);
    }
}

// Workers stay a few files ahead of a slow importer, and still have each next file ready.
TEST(DecodeAhead, WorkersGoOnlySoFarAhead) {
    testing_support::TempDir dir;
    std::vector<fs::path> paths;
    for (int i = 0; i < 16; ++i) {
        paths.push_back(dir / (std::to_string(i) + ".wav"));
        fs::copy_file(media_testing::SharedFixture(i % 2 ? Kind::Stereo16 : Kind::Mono16).path,
                      paths.back());
    }
    const std::vector<std::string> alone = TranscriptsOf(paths);
    LetSettle();
    const BDecodeAhead::Limits limits[] = {{-1, 4, 1}, {-1, 4, 3}, {-1, 2, -1}};
    for (const BDecodeAhead::Limits& limit : limits) {
        SCOPED_TRACE(testing::Message()
                     << limit.workers << " workers, " << limit.ahead << " ahead");
        BDecodeAhead ahead(RefsOf(paths), ShortAt44100(), Accepts(), limit);
        const int64 bound = limit.ahead > 0 ? limit.ahead : 2 * limit.workers;
        const auto waiting = int64(paths.size()) - 1; // the first file is the importer's
        std::vector<std::string> seen;
        for (const fs::path& path : paths) {
            // The importer is slow: it lets the workers fill what the bound leaves them.
            ASSERT_TRUE(testing_support::WaitFor([&] {
                const BDecodeAhead::Counts counts = ahead.Statistics();
                return counts.decoded - counts.handedOver >=
                       std::min(bound, waiting - counts.handedOver);
            }));
            seen.push_back(Transcript(path));
        }
        EXPECT_EQ(seen, alone);
        const BDecodeAhead::Counts counts = ahead.Statistics();
        EXPECT_EQ(counts.handedOver, int64(paths.size()) - 1);
        EXPECT_EQ(counts.peakAhead, bound);
    }
}

// The importer may open fewer files than it named, or others: those it passes over are
// dropped, and what it opens outside the list is opened as ever.
TEST(DecodeAhead, FilesPassedOverOrNotNamed) {
    testing_support::TempDir dir;
    const std::vector<fs::path> paths = ManyFiles(dir, 8);
    const fs::path stranger = dir / "stranger.wav";
    fs::copy_file(media_testing::SharedFixture(Kind::Mono16).path, stranger);
    const std::vector<std::string> alone = TranscriptsOf(paths);
    const std::string strangerAlone = Transcript(stranger);

    BDecodeAhead ahead(RefsOf(paths), ShortAt44100(), Accepts(), {-1, 2});
    EXPECT_EQ(Transcript(stranger), strangerAlone);
    EXPECT_EQ(Transcript(paths[5]), alone[5]); // 0 to 4 passed over
    EXPECT_EQ(Transcript(paths[2]), alone[2]); // behind the importer now: opened as ever
    EXPECT_EQ(Transcript(paths[5]), alone[5]); // the second time too
    EXPECT_EQ(Transcript(paths[7]), alone[7]);
    EXPECT_EQ(ahead.Statistics().changed, 0);
}

// A file changed moments before its worker read it could change again unseen: it is left to the
// importer, whatever happens to it next.
TEST(DecodeAhead, FilesChangedJustBeforeAreLeftToTheImporter) {
    testing_support::TempDir dir;
    const fs::path first = dir / "first.wav";
    const fs::path second = dir / "second.wav";
    fs::copy_file(media_testing::SharedFixture(Kind::Mono16).path, first);
    fs::copy_file(media_testing::SharedFixture(Kind::Stereo16).path, second);
    BDecodeAhead ahead(RefsOf({first, second}), ShortAt44100(), Accepts(), {-1, 1});
    ASSERT_TRUE(testing_support::WaitFor([&] { return ahead.Statistics().recent == 1; }));
    fs::resize_file(second, fs::file_size(second) / 2);
    const std::string cut = [&] {
        BDecodeAhead off({}, ShortAt44100(), Accepts(), {-1, 0});
        return Transcript(second);
    }();
    Transcript(first);
    EXPECT_EQ(Transcript(second), cut);
    EXPECT_EQ(ahead.Statistics().decoded, 0);
    EXPECT_EQ(ahead.Statistics().handedOver, 0);
}

// The descriptor of the file a worker holds open, or -1.
int HeldDescriptor(const fs::path& path) {
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == path) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

// Workers hold descriptors while they decode, or while they wait for room in the budget. An
// importer whose own open then finds none free must not take that for its file's fault: the
// work ahead gives way, and the files in order are opened and read as without it.
TEST(DecodeAhead, AnImporterShortOfDescriptorsIsGivenWay) {
    if (testing_support::kSanitized) {
        GTEST_SKIP() << "a sanitizer's runtime needs descriptors of its own, beyond the limit";
    }
    testing_support::TempDir dir;
    const fs::path first = dir / "first.wav";
    const fs::path second = dir / "second.wav";
    const fs::path third = dir / "third.wav";
    fs::copy_file(media_testing::SharedFixture(Kind::Mono16).path, first);
    for (const fs::path& path : {second, third}) {
        fs::copy_file(media_testing::SharedFixture(Kind::Stereo16).path, path);
    }
    const std::vector<std::string> alone = TranscriptsOf({first, second, third});
    LetSettle();

    // Room for one stereo sound (200,000 bytes) at a time: the worker at the third file holds
    // it open and waits until the importer has taken the second.
    BDecodeAhead ahead(RefsOf({first, second, third}), ShortAt44100(), Accepts(), {300'000, 2});
    int held = -1;
    ASSERT_TRUE(testing_support::WaitFor([&] {
        held = HeldDescriptor(third);
        return ahead.Statistics().decoded == 1 && held >= 0;
    }));
    // Every descriptor up to the held one taken, and the limit just above: no open can succeed
    // until the worker lets go of its file.
    std::vector<int> fillers;
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (fd > held) {
            ::close(fd);
            break;
        }
        fillers.push_back(fd);
    }
    int lowestFree = held + 1;
    while (::fcntl(lowestFree, F_GETFD) != -1) {
        lowestFree++;
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const rlimit tight{rlim_t(lowestFree), saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const status_t opened = [&] {
        const entry_ref ref = RefFor(first);
        BMediaFile file(&ref);
        return file.InitCheck();
    }();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    for (int fd : fillers) {
        ::close(fd);
    }
    EXPECT_EQ(opened, B_OK) << status_text(opened);

    EXPECT_EQ(TranscriptsOf({first, second, third}), alone);
    EXPECT_EQ(HeldDescriptor(third), -1);
}

} // namespace
