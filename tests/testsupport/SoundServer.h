// SPDX-License-Identifier: GPL-3.0-or-later
// A sound server of the test's own: PulseAudio with one null sink, in folders of its own, on a
// socket of its own, and recordings of what it plays, taken from the sink's monitor with parec.
// It never touches a server of the user's.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "TestSupport.h"

namespace testing_support {

// A program started in the background with its standard output into a file, killed (and
// waited for) when this ends.
class BackgroundProgram {
public:
    BackgroundProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                      const std::filesystem::path& out, const std::filesystem::path& err);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

    bool Running();
    // Sends signal and waits for the end; false when it had to be killed after timeout.
    bool End(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    pid_t pid_ = -1;
};

class PrivateSoundServer {
public:
    // Starts the server and waits until it takes connections; Started says whether it did.
    // The server ends when the thread that made it does, so make it where it is destroyed.
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    bool Started() const { return started_; }
    // The server's own messages, for a failure's explanation.
    std::string Log() const;
    // "unix:PATH", as PULSE_SERVER and --server take it.
    std::string Address() const;
    // PULSE_SERVER and the rest that make a child program use this server only.
    std::vector<std::string> ClientEnvironment() const;
    // Ends the server at once, as a crash would.
    void Kill();

    // What the sink plays from Start to Stop, as 16-bit stereo samples at 44,100 Hz.
    class Recording {
    public:
        ~Recording();
        Recording(const Recording&) = delete;
        Recording& operator=(const Recording&) = delete;
        bool Started() const { return started_; }
        std::vector<std::int16_t> Stop();

    private:
        friend class PrivateSoundServer;
        explicit Recording(const PrivateSoundServer& server);
        std::filesystem::path file_;
        std::unique_ptr<BackgroundProgram> parec_;
        bool started_ = false;
    };
    // Starts recording and returns once the recording runs.
    std::unique_ptr<Recording> Record() const;

private:
    TempDir dir_;
    std::unique_ptr<BackgroundProgram> daemon_;
    bool started_ = false;
    mutable int recordings_ = 0;
};

// Sets PULSE_SERVER in this process to a server (or to a socket where none listens) for as long
// as it lives, so that a player made meanwhile uses that one and never the user's.
class SoundServerEnvironment {
public:
    explicit SoundServerEnvironment(const std::string& address);
    ~SoundServerEnvironment();
    SoundServerEnvironment(const SoundServerEnvironment&) = delete;
    SoundServerEnvironment& operator=(const SoundServerEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> saved_; // name, value ("\1": unset)
};

// Where a sound was found in a recording, and how alike the two are there.
struct SoundMatch {
    double correlation = 0; // normalised, both channels together, at the best lag
    double left = 0;        // the same for each channel alone
    double right = 0;
    long lag = 0;                // frames from the recording's start to the sound's
    std::size_t soundFrames = 0; // of the sound
    std::size_t recordedFrames = 0;
    std::size_t heardFrames = 0; // from the first frame above silence to the last
};
// Searches recording for sound around where both first rise above silence (kStart), or where
// both fall silent for good (kEnd: the sound that was played last).
enum class Align { kStart, kEnd };
SoundMatch FindSound(const std::vector<std::int16_t>& recording,
                     const std::vector<std::int16_t>& sound, Align align = Align::kStart);

// A test sound whose channels differ: a rising sweep on the left and a falling one on the right,
// loud from its first frame to its last.
std::vector<std::int16_t> TwoSweeps(std::size_t frames);

} // namespace testing_support
