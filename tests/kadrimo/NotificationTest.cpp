// SPDX-License-Identifier: GPL-3.0-or-later
// After a drop with refused files the window tells the desktop's notification service, once per
// drop, which files and why. Runs on a private session bus of its own (dbus-run-session), with a
// notification service of the tests' own, or none.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <AudioFixtures.h>
#include <Messenger.h>
#include <RunningProgram.h>

#include "AppHarness.h"
#include "TestSupport.h"

namespace {

using namespace app_testing;
namespace fs = std::filesystem;
using audio_fixtures::Kind;
using testing_support::TempDir;

using Notification = std::map<std::string, std::string>;

std::string Unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[++i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

// The service of the tests' own, started on this process's session bus.
class Service {
public:
    Service(const fs::path& dir, bool markup) : log_(dir / "notifications.log") {
        std::vector<std::string> args{KADRIMO_NOTIFICATION_SERVICE, log_.string()};
        if (markup) {
            args.push_back("--markup");
        }
        program_ = std::make_unique<testing_support::RunningProgram>(KADRIMO_PYTHON, args);
        ready_ = program_->WaitForLines("ready", 1, std::chrono::seconds(30));
        if (!ready_) {
            said_ = program_->Wait().err;
        }
    }

    bool Ready() const { return ready_; }
    // What the service said when it did not come up.
    const std::string& Said() const { return said_; }

    // Every notification received so far, in order.
    std::vector<Notification> Received() const {
        std::vector<Notification> all;
        std::ifstream in(log_);
        Notification current;
        for (std::string line; std::getline(in, line);) {
            if (line == "end") {
                all.push_back(std::move(current));
                current.clear();
                continue;
            }
            const std::size_t tab = line.find('\t');
            current[line.substr(0, tab)] = Unescaped(line.substr(tab + 1));
        }
        return all;
    }

private:
    fs::path log_;
    std::unique_ptr<testing_support::RunningProgram> program_;
    bool ready_ = false;
    std::string said_;
};

// A folder of one sound and three files the window refuses, one named with markup's characters.
struct Kit {
    fs::path folder;
    std::vector<std::string> refusedNames; // in the order a folder drop takes them
};

Kit MakeKit(const fs::path& dir) {
    // Sounds a bank cannot take: files that hold no sound at all would be left out of the
    // folder, not refused.
    Kit kit{dir / "kit", {"a<b>&c.wav", "notes.wav", "six.wav"}};
    fs::create_directories(kit.folder);
    fs::rename(audio_fixtures::Make(Kind::Stereo16, dir).path, kit.folder / "kick.wav");
    for (const std::string& name : kit.refusedNames) {
        fs::rename(audio_fixtures::Make(Kind::ThreeChannels, dir).path, kit.folder / name);
    }
    return kit;
}

struct Dropped {
    std::map<std::string, std::string> reasons; // by leaf name, from the standard error lines
    std::size_t refusedLines = 0;
    std::string status;
};

// Creates a bank in dir, drops each of drops in turn, each once the one before is through (its
// last file is the newest in the status line's tool tip), and closes the window.
Dropped DropAll(
    const fs::path& dir, const std::vector<std::vector<std::string>>& drops,
    const std::vector<std::string>& lastNames, const std::function<void()>& beforeClosing = [] {}) {
    Dropped dropped;
    testing_support::CaptureFd err(2);
    RunApp([&](TheApp& app) {
        ASSERT_TRUE(CreateBank(app, dir.string(), "bank"));
        for (std::size_t i = 0; i < drops.size(); ++i) {
            BMessage drop = Drop(drops[i]);
            BMessenger(app.mainWindow).SendMessage(&drop);
            ASSERT_TRUE(WaitFor(
                [&] {
                    const auto window = ShownWindow();
                    const auto* label = window ? FindView(window->views, "label") : nullptr;
                    return label != nullptr && label->toolTip.rfind(lastNames[i], 0) == 0;
                },
                std::chrono::seconds(30)));
        }
        dropped.status = StatusText(*ShownWindow());
        // The notification is on its way through the bus, which needs the application running.
        beforeClosing();
        CloseWindow(app);
    });
    const std::string said = err.Stop();
    const std::string prefix = "kadrimo: refused ";
    for (std::size_t at = 0; at < said.size();) {
        const std::size_t end = std::min(said.find('\n', at), said.size());
        const std::string line = said.substr(at, end - at);
        if (line.rfind(prefix, 0) == 0) {
            dropped.refusedLines++;
            // "kadrimo: refused PATH: REASON"; the folder's path holds no ": ".
            const std::size_t colon = line.find(": ", prefix.size());
            const fs::path path = line.substr(prefix.size(), colon - prefix.size());
            dropped.reasons[path.filename().string()] = line.substr(colon + 2);
        }
        at = end + 1;
    }
    return dropped;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Waits for count notifications, then a while longer, so that one more would be seen too.
std::vector<Notification> AfterQuiet(const Service& service, std::size_t count) {
    WaitFor([&] { return service.Received().size() >= count; }, std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return service.Received();
}

class Notifying : public testing::TestWithParam<bool> {};

TEST_P(Notifying, ADropWithRefusedFilesGivesOneNotificationNamingThemAndWhy) {
    const bool markup = GetParam();
    TempDir dir;
    const Kit kit = MakeKit(dir.path());
    Service service(dir.path(), markup);
    ASSERT_TRUE(service.Ready()) << service.Said();

    // A drop with nothing refused tells nothing; the folder's tells its three.
    const Dropped dropped =
        DropAll(dir.path(), {{(kit.folder / "kick.wav").string()}, {kit.folder.string()}},
                {"added kick.wav", "refused six.wav"}, [&] {
                    WaitFor([&] { return !service.Received().empty(); }, std::chrono::seconds(30));
                });
    EXPECT_EQ(dropped.status, "File In Bank :   2");
    ASSERT_EQ(dropped.refusedLines, 3u);

    const std::vector<Notification> received = AfterQuiet(service, 1);
    ASSERT_EQ(received.size(), 1u);
    const Notification& n = received.front();
    EXPECT_EQ(n.at("app_name"), "Kadrimo");
    EXPECT_EQ(n.at("app_icon"), "kadrimo");
    EXPECT_EQ(n.at("hint:desktop-entry"), "io.github.kadrimo.Kadrimo");
    EXPECT_EQ(n.at("summary"), "3 files not added to the bank");
    std::string body;
    for (const std::string& name : kit.refusedNames) {
        ASSERT_EQ(dropped.reasons.count(name), 1u) << name;
        body += (body.empty() ? "" : "\n") + name + ": " + dropped.reasons.at(name);
    }
    // A service that reads markup gets the names' '<', '>' and '&' as text.
    EXPECT_EQ(n.at("body"), markup ? Escaped(body) : body);
}

INSTANTIATE_TEST_SUITE_P(Service, Notifying, testing::Values(false, true),
                         [](const auto& param) { return param.param ? "Markup" : "PlainText"; });

TEST(NoNotificationService, TheDropGoesAsItWouldWithOne) {
    TempDir dir;
    const Kit kit = MakeKit(dir.path());
    const Dropped dropped = DropAll(dir.path(), {{kit.folder.string()}}, {"refused six.wav"});
    EXPECT_EQ(dropped.status, "File In Bank :   1");
    EXPECT_EQ(dropped.refusedLines, 3u);
}

} // namespace
