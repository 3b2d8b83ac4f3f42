// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundServer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <numbers>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace testing_support {

namespace {

// What would lead a server or a client to another server, or to a session's services.
constexpr const char* kLeftOut[] = {
    "PULSE_SERVER=", "PULSE_COOKIE=", "DBUS_SESSION_BUS_ADDRESS=", "DISPLAY=", "WAYLAND_DISPLAY="};

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& added) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const bool leftOut =
            std::any_of(std::begin(kLeftOut), std::end(kLeftOut),
                        [&](const char* name) { return text.rfind(name, 0) == 0; });
        const bool replaced = std::any_of(added.begin(), added.end(), [&](const std::string& a) {
            return text.compare(0, a.find('=') + 1, a, 0, a.find('=') + 1) == 0;
        });
        if (!leftOut && !replaced) {
            env.push_back(text);
        }
    }
    env.insert(env.end(), added.begin(), added.end());
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

bool Accepts(const std::filesystem::path& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const bool accepted =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return accepted;
}

// The first frame (or the last, when backwards) one of whose samples is louder than silence and
// the dither a server might add; the count of frames when there is none.
std::size_t FirstLoud(const std::vector<std::int16_t>& samples, bool backwards) {
    constexpr int kSilence = 64;
    const std::size_t frames = samples.size() / 2;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t frame = backwards ? frames - 1 - i : i;
        if (std::abs(samples[2 * frame]) > kSilence ||
            std::abs(samples[2 * frame + 1]) > kSilence) {
            return frame;
        }
    }
    return frames;
}

struct Sums {
    double cross[2] = {0, 0};
    double sound[2] = {0, 0};
    double heard[2] = {0, 0};
};

// Sums of sound against recording shifted by lag; frames beyond the recording count as silence.
Sums SumsAt(const std::vector<std::int16_t>& recording, const std::vector<std::int16_t>& sound,
            long lag) {
    Sums sums;
    const long recorded = long(recording.size() / 2);
    for (long frame = 0; frame < long(sound.size() / 2); ++frame) {
        const long at = frame + lag;
        for (int channel = 0; channel < 2; ++channel) {
            const double s = sound[2 * frame + channel];
            const double r = at >= 0 && at < recorded ? recording[2 * at + channel] : 0.0;
            sums.cross[channel] += s * r;
            sums.sound[channel] += s * s;
            sums.heard[channel] += r * r;
        }
    }
    return sums;
}

double Normalised(double cross, double a, double b) {
    return a > 0 && b > 0 ? cross / std::sqrt(a * b) : 0.0;
}

} // namespace

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env,
                                     const std::filesystem::path& out,
                                     const std::filesystem::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigfillset(&defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> argvText = argv;
    std::vector<std::string> envText = EnvironmentWith(env);
    auto argvPointers = Pointers(argvText);
    auto envPointers = Pointers(envText);
    const int failed = posix_spawnp(&pid_, argvText[0].c_str(), &actions, &attributes,
                                    argvPointers.data(), envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        pid_ = -1;
        throw std::runtime_error(argv[0] + ": " + std::strerror(failed));
    }
}

BackgroundProgram::~BackgroundProgram() {
    End(SIGKILL);
}

bool BackgroundProgram::Running() {
    if (pid_ < 0) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

bool BackgroundProgram::End(int signal, std::chrono::milliseconds timeout) {
    if (!Running()) {
        return true;
    }
    ::kill(pid_, signal);
    if (WaitFor([&] { return !Running(); }, timeout)) {
        return true;
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return false;
}

PrivateSoundServer::PrivateSoundServer() {
    for (const char* folder : {"runtime", "home", "state"}) {
        std::filesystem::create_directory(dir_ / folder);
    }
    std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
    const std::string socket = (dir_ / "native").string();
    // Its own folders for everything it keeps; no daemon start-up script (-n), only the
    // modules named; never exiting for want of clients; no real-time scheduling to ask for.
    // The sink renders ahead and rewrites what it rendered when a stream starts; its monitor has
    // passed on the first version by then, so a recording would miss a sound's first few ms.
    // Without rewinds a stream starts after what was rendered, and is recorded whole.
    // It dies with the test (setpriv's parent-death signal): a test that aborts or is killed
    // runs no destructor, and the server, which never exits by itself, would stay behind.
    daemon_ = std::make_unique<BackgroundProgram>(
        std::vector<std::string>{
            "setpriv", "--pdeathsig", "KILL", "pulseaudio", "-n", "--daemonize=no",
            "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no", "--high-priority=no",
            "--log-target=stderr", "-L",
            "module-null-sink sink_name=probe rate=44100 channels=2 norewinds=1", "-L",
            "module-native-protocol-unix auth-anonymous=1 socket=" + socket},
        std::vector<std::string>{"HOME=" + (dir_ / "home").string(),
                                 "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
                                 "PULSE_RUNTIME_PATH=" + (dir_ / "runtime").string(),
                                 "PULSE_STATE_PATH=" + (dir_ / "state").string(),
                                 "XDG_CONFIG_HOME=" + (dir_ / "home").string()},
        "/dev/null", dir_ / "server.log");
    started_ =
        WaitFor([&] { return !daemon_->Running() || Accepts(socket); }, std::chrono::seconds(20)) &&
        daemon_->Running();
}

PrivateSoundServer::~PrivateSoundServer() {
    daemon_->End(SIGTERM);
}

std::string PrivateSoundServer::Log() const {
    const auto bytes = ReadBytes(dir_ / "server.log");
    return {bytes.begin(), bytes.end()};
}

std::string PrivateSoundServer::Address() const {
    return "unix:" + (dir_ / "native").string();
}

std::vector<std::string> PrivateSoundServer::ClientEnvironment() const {
    return {"PULSE_SERVER=" + Address(), "HOME=" + (dir_ / "home").string(),
            "XDG_CONFIG_HOME=" + (dir_ / "home").string()};
}

void PrivateSoundServer::Kill() {
    daemon_->End(SIGKILL);
}

PrivateSoundServer::Recording::Recording(const PrivateSoundServer& server)
    : file_(server.dir_ / ("recording-" + std::to_string(++server.recordings_) + ".raw")) {
    parec_ = std::make_unique<BackgroundProgram>(
        std::vector<std::string>{"parec", "--server=" + server.Address(), "--device=probe.monitor",
                                 "--format=s16le", "--rate=44100", "--channels=2", "--raw",
                                 "--latency-msec=10"},
        server.ClientEnvironment(), file_, server.dir_ / "parec.log");
    // The sink plays silence while it has nothing else, so the file grows once parec records.
    started_ = WaitFor([&] {
                   std::error_code error;
                   return !parec_->Running() || std::filesystem::file_size(file_, error) > 0;
               }) &&
               parec_->Running();
}

PrivateSoundServer::Recording::~Recording() = default;

std::vector<std::int16_t> PrivateSoundServer::Recording::Stop() {
    parec_->End(SIGINT);
    const auto bytes = ReadBytes(file_);
    std::vector<std::int16_t> samples(bytes.size() / 4 * 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(std::int16_t));
    return samples;
}

std::unique_ptr<PrivateSoundServer::Recording> PrivateSoundServer::Record() const {
    return std::unique_ptr<Recording>(new Recording(*this));
}

SoundServerEnvironment::SoundServerEnvironment(const std::string& address) {
    for (const char* name : {"PULSE_SERVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value != nullptr ? value : "\1");
    }
    ::setenv("PULSE_SERVER", address.c_str(), 1);
    // Without a display, the library cannot find a server through the X root window either.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
}

SoundServerEnvironment::~SoundServerEnvironment() {
    for (const auto& [name, value] : saved_) {
        if (value == "\1") {
            ::unsetenv(name.c_str());
        } else {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
}

SoundMatch FindSound(const std::vector<std::int16_t>& recording,
                     const std::vector<std::int16_t>& sound, Align align) {
    SoundMatch match;
    match.soundFrames = sound.size() / 2;
    match.recordedFrames = recording.size() / 2;
    const std::size_t heardFrom = FirstLoud(recording, false);
    if (heardFrom == match.recordedFrames || match.soundFrames == 0) {
        return match;
    }
    const std::size_t heardTo = FirstLoud(recording, true);
    match.heardFrames = heardTo - heardFrom + 1;
    // Both rise above silence (or fall silent) together when the recording holds the sound;
    // the search around that lag finds it however the server delayed it within a few ms.
    constexpr long kSearch = 512;
    const long onset = align == Align::kStart ? long(heardFrom) - long(FirstLoud(sound, false))
                                              : long(heardTo) - long(FirstLoud(sound, true));
    for (long lag = onset - kSearch; lag <= onset + kSearch; ++lag) {
        const Sums sums = SumsAt(recording, sound, lag);
        const double both = Normalised(sums.cross[0] + sums.cross[1], sums.sound[0] + sums.sound[1],
                                       sums.heard[0] + sums.heard[1]);
        if (both > match.correlation) {
            match.correlation = both;
            match.lag = lag;
            match.left = Normalised(sums.cross[0], sums.sound[0], sums.heard[0]);
            match.right = Normalised(sums.cross[1], sums.sound[1], sums.heard[1]);
        }
    }
    return match;
}

std::vector<std::int16_t> TwoSweeps(std::size_t frames) {
    std::vector<std::int16_t> samples(2 * frames);
    double left = 0;
    double right = 0;
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const double along = double(frame) / double(frames);
        // Phases advanced by each frame's frequency, so the sweeps are smooth.
        left += 2 * std::numbers::pi * (200 + 1800 * along) / 44100;
        right += 2 * std::numbers::pi * (2500 - 2000 * along) / 44100;
        samples[2 * frame] = std::int16_t(std::lround(12000 * std::sin(left + 1)));
        samples[2 * frame + 1] = std::int16_t(std::lround(9000 * std::cos(right)));
    }
    return samples;
}

} // namespace testing_support
