// SPDX-License-Identifier: GPL-3.0-or-later
// The window's listening, below the window: a sample read from a real bank file and played
// through a sound server of the test's own, whose sink the test records; the bank is never
// touched, a newer request or a Stop cuts the sound off, and a missing server or a sample the
// file no longer holds is told without a crash.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <sys/stat.h>
#include <thread>

#include "Audition.h"
#include "BankReader.h"
#include "Entry.h"
#include "Looper.h"
#include "Message.h"
#include "SoundServer.h"
#include "TestSupport.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FindSound;
using testing_support::PrivateSoundServer;
using testing_support::SoundServerEnvironment;
using testing_support::TempDir;
using testing_support::TwoSweeps;
using testing_support::WaitFor;

std::vector<std::uint8_t> SampleRecords(const std::string& name,
                                        const std::vector<std::int16_t>& sound) {
    std::vector<std::uint8_t> out;
    testing_support::AppendInt64(out, 400);
    testing_support::AppendInt64(out, 0);
    testing_support::AppendInt64(out, 802);
    testing_support::AppendInt64(out, std::int64_t(name.size()));
    testing_support::AppendText(out, name);
    testing_support::AppendInt64(out, 804);
    testing_support::AppendInt64(out, std::int64_t(sound.size() * 2));
    const std::size_t at = out.size();
    out.resize(at + sound.size() * 2);
    std::memcpy(out.data() + at, sound.data(), sound.size() * 2); // little-endian, as stored
    testing_support::AppendInt64(out, 401);
    testing_support::AppendInt64(out, 0);
    return out;
}

// A bank cut short as the window leaves it while it writes: header and whole samples.
std::vector<std::uint8_t> OpenBank(const std::vector<std::vector<std::int16_t>>& sounds) {
    std::vector<std::uint8_t> out;
    testing_support::AppendInt64(out, 800);
    testing_support::AppendInt64(out, 10);
    out.insert(out.end(), {'Q', 'O', 'R', 'B', 'A', 'N', 'K', '0', '1', 0});
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        const auto records = SampleRecords("sound" + std::to_string(i + 1) + ".wav", sounds[i]);
        out.insert(out.end(), records.begin(), records.end());
    }
    return out;
}

entry_ref Ref(const std::filesystem::path& path) {
    entry_ref ref;
    EXPECT_EQ(get_ref_for_path(path.c_str(), &ref), B_OK) << path;
    return ref;
}

// Counts the messages that reach it, as the window would get them.
class Counter : public BLooper {
public:
    explicit Counter(std::atomic<int>& count) : count_(count) {}
    void MessageReceived(BMessage* message) override {
        if (message->what == kAuditionChanged) {
            ++count_;
        }
    }

private:
    std::atomic<int>& count_;
};

class AuditionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Started()) << "the private sound server did not start:\n"
                                       << server_.Log();
        environment_ = std::make_unique<SoundServerEnvironment>(server_.Address());
        testing_support::WriteBytes(bank_, OpenBank({sweeps_, TwoSweeps(5 * 44100)}));
        std::string error;
        ASSERT_TRUE(bank::ReadBank(bank_, layout_, error)) << error;
        ASSERT_EQ(layout_.samples.size(), 2u);
        counter_ = new Counter(changes_);
        counter_->Run();
        audition_ = std::make_unique<Audition>(BMessenger(counter_));
        ASSERT_TRUE(WaitFor([&] { return audition_->InitCheck() == B_OK; })) << audition_->Reason();
    }
    void TearDown() override {
        audition_.reset();
        if (counter_ != nullptr && counter_->Lock()) {
            counter_->Quit();
        }
    }

    TempDir dir_;
    const std::string bank_ = (dir_ / "kit.qorbank").string();
    PrivateSoundServer server_;
    std::unique_ptr<SoundServerEnvironment> environment_;
    const std::vector<std::int16_t> sweeps_ = TwoSweeps(22050);
    bank::Layout layout_;
    std::atomic<int> changes_{0};
    Counter* counter_ = nullptr; // the looper owns itself once it runs
    std::unique_ptr<Audition> audition_;
};

TEST_F(AuditionTest, TheSampleIsReadFromTheBankAndHeardWithoutTouchingIt) {
    struct stat before {};
    ASSERT_EQ(::stat(bank_.c_str(), &before), 0);
    const auto bytes = testing_support::ReadBytes(bank_);
    EXPECT_EQ(audition_->Reason(), "");
    auto recording = server_.Record();
    ASSERT_TRUE(recording->Started());

    audition_->Play(Ref(bank_), layout_.samples[0]);
    EXPECT_TRUE(audition_->IsPlaying()); // at once, while it is still being read
    ASSERT_TRUE(WaitFor([&] { return !audition_->IsPlaying(); }));
    EXPECT_EQ(audition_->LastEnd(), B_OK);
    std::this_thread::sleep_for(300ms);
    const auto match = FindSound(recording->Stop(), sweeps_);
    EXPECT_GT(match.left, 0.99);
    EXPECT_GT(match.right, 0.99);
    EXPECT_NEAR(double(match.heardFrames), double(match.soundFrames), 64.0);
    // Told when it began and when it ended.
    EXPECT_TRUE(WaitFor([&] { return changes_ >= 2; }));

    struct stat after {};
    ASSERT_EQ(::stat(bank_.c_str(), &after), 0);
    EXPECT_EQ(testing_support::ReadBytes(bank_), bytes);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(AuditionTest, StopAndANewerSampleCutTheSoundOff) {
    auto recording = server_.Record();
    ASSERT_TRUE(recording->Started());
    // Stopped while being read or handed over, and while playing.
    audition_->Play(Ref(bank_), layout_.samples[1]);
    audition_->Stop();
    EXPECT_TRUE(WaitFor([&] { return !audition_->IsPlaying(); }, 3s));
    audition_->Play(Ref(bank_), layout_.samples[1]);
    ASSERT_TRUE(WaitFor([&] { return audition_->IsPlaying(); }));
    std::this_thread::sleep_for(300ms);
    audition_->Stop();
    EXPECT_TRUE(WaitFor([&] { return !audition_->IsPlaying(); }, 1s));
    EXPECT_EQ(audition_->LastEnd(), B_CANCELED);

    // The long one again, replaced by the short one: the short one is heard to its end.
    audition_->Play(Ref(bank_), layout_.samples[1]);
    std::this_thread::sleep_for(300ms);
    audition_->Play(Ref(bank_), layout_.samples[0]);
    ASSERT_TRUE(WaitFor([&] { return !audition_->IsPlaying(); }));
    EXPECT_EQ(audition_->LastEnd(), B_OK);
    std::this_thread::sleep_for(300ms);
    const auto heard = recording->Stop();
    const auto match = FindSound(heard, sweeps_, testing_support::Align::kEnd);
    EXPECT_GT(match.left, 0.99);
    EXPECT_GT(match.right, 0.99);
    EXPECT_LT(match.heardFrames, 3 * 44100u); // not the long sound's 5 s, twice
}

TEST_F(AuditionTest, ASampleTheFileNoLongerHoldsIsToldAndNothingPlays) {
    const entry_ref ref = Ref(bank_);
    std::filesystem::resize_file(bank_, layout_.samples[0].soundOffset + 100);
    audition_->Play(ref, layout_.samples[0]);
    ASSERT_TRUE(WaitFor([&] { return !audition_->IsPlaying(); }));
    EXPECT_EQ(audition_->LastEnd(), B_FILE_ERROR);
    std::filesystem::remove(bank_);
    audition_->Play(ref, layout_.samples[0]);
    ASSERT_TRUE(WaitFor([&] { return !audition_->IsPlaying(); }));
    EXPECT_EQ(audition_->LastEnd(), B_ENTRY_NOT_FOUND);
    EXPECT_EQ(audition_->InitCheck(), B_OK); // the server is still there for the next one
}

TEST(AuditionWithoutServer, SaysWhyAndPlaysNothing) {
    TempDir dir;
    SoundServerEnvironment environment("unix:" + (dir / "no-server").string());
    testing_support::WriteBytes(dir / "kit.qorbank", OpenBank({TwoSweeps(100)}));
    bank::Layout layout;
    std::string error;
    ASSERT_TRUE(bank::ReadBank(dir / "kit.qorbank", layout, error)) << error;
    Audition audition{BMessenger()};
    ASSERT_TRUE(WaitFor([&] { return audition.InitCheck() != B_NO_INIT; }));
    EXPECT_EQ(audition.InitCheck(), B_MEDIA_NO_SOUND_SERVER);
    EXPECT_EQ(audition.Reason().rfind("No sound server: ", 0), 0u) << audition.Reason();
    audition.Play(Ref(dir / "kit.qorbank"), layout.samples[0]);
    ASSERT_TRUE(WaitFor([&] { return !audition.IsPlaying(); }));
    EXPECT_EQ(audition.LastEnd(), B_MEDIA_NO_SOUND_SERVER);
    audition.Stop();
}

} // namespace
