// SPDX-License-Identifier: GPL-3.0-or-later
// The sound player against a real sound server of the test's own, whose sink the test records:
// what is played is heard as it is, Stop and a new Play cut it off, and a missing or vanishing
// server is told, not crashed on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "SoundPlayer.h"
#include "SoundServer.h"
#include "TestSupport.h"

namespace {

using namespace std::chrono_literals;
using testing_support::Align;
using testing_support::FindSound;
using testing_support::PrivateSoundServer;
using testing_support::SoundServerEnvironment;
using testing_support::TwoSweeps;
using Notice = BSoundPlayer::Notice;

constexpr std::size_t kRate = BSoundPlayer::kFrameRate;

// The notices a player gave, in order, from whichever thread gave them.
class Notices {
public:
    BSoundPlayer::Listener Listener() {
        return [this](const Notice& notice) {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(notice);
            changed_.notify_all();
        };
    }
    // Waits until a notice of the kind (and, for kSoundDone, of the sound) came; its status.
    std::optional<status_t> WaitFor(Notice::What what, uint32 sound = 0,
                                    std::chrono::milliseconds timeout = 10s) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<status_t> found;
        changed_.wait_for(lock, timeout, [&] {
            for (const Notice& notice : seen_) {
                if (notice.what == what && notice.sound == sound) {
                    found = notice.status;
                }
            }
            return found.has_value();
        });
        return found;
    }
    std::vector<Notice> Seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Notice> seen_;
};

class SoundPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A server that cannot start here is a broken test machine, not a pass.
        ASSERT_TRUE(server_.Started()) << "the private sound server did not start:\n"
                                       << server_.Log();
        environment_ = std::make_unique<SoundServerEnvironment>(server_.Address());
        player_ = std::make_unique<BSoundPlayer>("kadrimo-test", notices_.Listener());
        const status_t atStart = player_->InitCheck();
        ASSERT_EQ(player_->WaitForServer(), B_OK) << player_->Reason();
        // Connected before the constructor returned, or told of it.
        if (atStart != B_OK) {
            EXPECT_EQ(atStart, B_NO_INIT);
            EXPECT_EQ(notices_.WaitFor(Notice::kServerReady), B_OK);
        }
    }

    std::vector<int16> Sweeps(double seconds) { return TwoSweeps(std::size_t(seconds * kRate)); }

    // The sink inputs the server has: the streams that still play or were left behind.
    std::string SinkInputs() {
        std::string text;
        const std::string command =
            "pactl --server=" + server_.Address() + " list short sink-inputs";
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, pipe) != nullptr) {
                text += line;
            }
            ::pclose(pipe);
        }
        return text;
    }

    PrivateSoundServer server_;
    std::unique_ptr<SoundServerEnvironment> environment_;
    Notices notices_;
    std::unique_ptr<BSoundPlayer> player_;
};

TEST_F(SoundPlayerTest, TheRecordingOfAPlayedSoundIsThatSound) {
    EXPECT_EQ(player_->InitCheck(), B_OK);
    auto recording = server_.Record();
    ASSERT_TRUE(recording->Started());
    const std::vector<int16> sound = Sweeps(0.75);

    uint32 id = 0;
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(player_->Play(sound, "sweeps.wav", &id), B_OK);
    EXPECT_EQ(id, 1u);
    // Play handed the sound over and returned: it plays on, and is not done yet.
    EXPECT_TRUE(player_->IsPlaying());
    EXPECT_FALSE(notices_.WaitFor(Notice::kSoundDone, id, 0ms).has_value());
    EXPECT_EQ(player_->WaitForEnd(), B_OK) << player_->Reason();
    const auto played = std::chrono::steady_clock::now() - before;
    EXPECT_FALSE(player_->IsPlaying());
    EXPECT_EQ(notices_.WaitFor(Notice::kSoundDone, id), B_OK);
    // Done is told once the sound was played, not when it was handed over.
    EXPECT_GT(played, 700ms);
    std::this_thread::sleep_for(300ms);
    const auto heard = recording->Stop();

    const auto match = FindSound(heard, sound);
    std::printf("recorded playback: correlation %.6f (left %.6f, right %.6f), lag %ld frames, "
                "sound %zu frames, heard %zu frames of %zu recorded\n",
                match.correlation, match.left, match.right, match.lag, match.soundFrames,
                match.heardFrames, match.recordedFrames);
    EXPECT_GT(match.correlation, 0.99);
    // Each channel on its own side: a swap would not correlate.
    EXPECT_GT(match.left, 0.99);
    EXPECT_GT(match.right, 0.99);
    EXPECT_GE(match.lag, 0);
    EXPECT_NEAR(double(match.heardFrames), double(match.soundFrames), 64.0);
}

TEST_F(SoundPlayerTest, StopCutsTheSoundOff) {
    auto recording = server_.Record();
    ASSERT_TRUE(recording->Started());
    const std::vector<int16> sound = Sweeps(5);
    uint32 id = 0;
    ASSERT_EQ(player_->Play(sound, "long.wav", &id), B_OK);
    std::this_thread::sleep_for(400ms);
    player_->Stop();
    EXPECT_FALSE(player_->IsPlaying());
    EXPECT_EQ(notices_.WaitFor(Notice::kSoundDone, id), B_CANCELED);
    EXPECT_EQ(player_->WaitForEnd(), B_CANCELED);
    std::this_thread::sleep_for(500ms);
    const auto heard = recording->Stop();

    // What was heard is the sound's beginning, and it ended long before the sound would have.
    const std::size_t heardFrames = FindSound(heard, sound).heardFrames;
    EXPECT_GT(heardFrames, kRate / 10);
    EXPECT_LT(heardFrames, 2 * kRate);
    const std::vector<int16> beginning(sound.begin(),
                                       sound.begin() + long(2 * std::min(heardFrames, kRate)));
    EXPECT_GT(FindSound(heard, beginning).correlation, 0.99);
    player_->Stop(); // nothing plays: nothing happens
    EXPECT_TRUE(testing_support::WaitFor([&] { return SinkInputs().empty(); }, 3s)) << SinkInputs();
}

TEST_F(SoundPlayerTest, PlayingAgainReplacesTheSound) {
    auto recording = server_.Record();
    ASSERT_TRUE(recording->Started());
    uint32 first = 0;
    uint32 second = 0;
    uint32 third = 0;
    ASSERT_EQ(player_->Play(Sweeps(5), "first.wav", &first), B_OK);
    // Replaced at once, before the server has even made its stream.
    ASSERT_EQ(player_->Play(Sweeps(5), "second.wav", &second), B_OK);
    std::this_thread::sleep_for(300ms);
    std::vector<int16> last = Sweeps(0.5);
    for (std::size_t i = 0; i < last.size(); i += 2) {
        std::swap(last[i], last[i + 1]);
    }
    ASSERT_EQ(player_->Play(last, "third.wav", &third), B_OK);
    EXPECT_EQ(player_->WaitForEnd(), B_OK);
    EXPECT_EQ(notices_.WaitFor(Notice::kSoundDone, first), B_CANCELED);
    EXPECT_EQ(notices_.WaitFor(Notice::kSoundDone, second), B_CANCELED);
    EXPECT_EQ(notices_.WaitFor(Notice::kSoundDone, third), B_OK);
    std::this_thread::sleep_for(300ms);
    const auto heard = recording->Stop();

    const auto match = FindSound(heard, last, Align::kEnd);
    EXPECT_GT(match.left, 0.99);
    EXPECT_GT(match.right, 0.99);
    EXPECT_LT(match.heardFrames, 2 * kRate); // not 5 s of the first two
    // Each sound was told done once, and no stream stayed on the server.
    int done = 0;
    for (const Notice& notice : notices_.Seen()) {
        done += notice.what == Notice::kSoundDone ? 1 : 0;
    }
    EXPECT_EQ(done, 3);
    EXPECT_TRUE(testing_support::WaitFor([&] { return SinkInputs().empty(); }, 3s)) << SinkInputs();
}

TEST_F(SoundPlayerTest, SoundsAtTheEdges) {
    struct Case {
        const char* what;
        std::vector<int16> samples;
        status_t played;
        status_t done; // when it was played
    };
    const Case cases[] = {
        {"no frames at all", {}, B_OK, B_OK},
        {"one frame", {1000, -1000}, B_OK, B_OK},
        {"half a frame more", {1, 2, 3}, B_BAD_VALUE, B_OK},
        {"full scale both ways", {32767, -32768, -32768, 32767}, B_OK, B_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32 id = 0;
        ASSERT_EQ(player_->Play(c.samples, "edge", &id), c.played);
        if (c.played == B_OK) {
            EXPECT_EQ(notices_.WaitFor(Notice::kSoundDone, id), c.done);
        } else {
            EXPECT_EQ(id, 0u);
        }
        EXPECT_EQ(player_->WaitForEnd(), c.done);
    }
    // A name that is no text still plays.
    EXPECT_EQ(player_->Play({5, 5}, std::string("\xff\xfe bad \x01", 8)), B_OK);
    EXPECT_EQ(player_->WaitForEnd(), B_OK);
}

TEST_F(SoundPlayerTest, AServerThatGoesAwayEndsTheSoundAndIsTold) {
    uint32 id = 0;
    ASSERT_EQ(player_->Play(Sweeps(5), "long.wav", &id), B_OK);
    std::this_thread::sleep_for(200ms);
    server_.Kill();
    EXPECT_EQ(notices_.WaitFor(Notice::kSoundDone, id), B_MEDIA_NO_SOUND_SERVER);
    EXPECT_EQ(notices_.WaitFor(Notice::kServerGone), B_MEDIA_NO_SOUND_SERVER);
    EXPECT_EQ(player_->WaitForEnd(), B_MEDIA_NO_SOUND_SERVER);
    EXPECT_EQ(player_->InitCheck(), B_MEDIA_NO_SOUND_SERVER);
    EXPECT_FALSE(player_->Reason().empty());
    EXPECT_EQ(player_->Play(Sweeps(0.1), "after.wav"), B_MEDIA_NO_SOUND_SERVER);
    EXPECT_FALSE(player_->IsPlaying());
}

TEST_F(SoundPlayerTest, APlayerDestroyedWhilePlayingLeavesNothingBehind) {
    ASSERT_EQ(player_->Play(Sweeps(5), "long.wav"), B_OK);
    std::this_thread::sleep_for(200ms);
    const std::size_t before = notices_.Seen().size();
    player_.reset();
    EXPECT_EQ(notices_.Seen().size(), before); // not told after its end, nor during it
    EXPECT_TRUE(testing_support::WaitFor([&] { return SinkInputs().empty(); }, 3s)) << SinkInputs();
}

TEST(SoundPlayerWithoutServer, SaysSoAndPlaysNothing) {
    testing_support::TempDir dir;
    SoundServerEnvironment environment("unix:" + (dir / "no-server").string());
    Notices notices;
    BSoundPlayer player("kadrimo-test", notices.Listener());
    EXPECT_EQ(player.WaitForServer(), B_MEDIA_NO_SOUND_SERVER);
    EXPECT_EQ(player.InitCheck(), B_MEDIA_NO_SOUND_SERVER);
    EXPECT_FALSE(player.Reason().empty());
    std::printf("without a server: \"%s: %s\"\n", status_text(player.InitCheck()).c_str(),
                player.Reason().c_str());
    EXPECT_EQ(player.Play({1, 2}, "kick.wav"), B_MEDIA_NO_SOUND_SERVER);
    EXPECT_FALSE(player.IsPlaying());
    player.Stop();
    EXPECT_EQ(player.WaitForEnd(), B_OK);
    for (const Notice& notice : notices.Seen()) {
        EXPECT_NE(notice.what, Notice::kSoundDone);
    }
}

} // namespace
