// SPDX-License-Identifier: GPL-3.0-or-later
// The display's event loop, which is the application's: tasks from any thread run on the
// thread that opened it, in order, until Quit.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Display.h"

namespace {

// Tasks write here; they all run on the GUI thread, and the test reads after Run returns.
struct Trace {
    std::vector<std::string> names;
    bool allOnGuiThread = true;

    std::function<void()> Task(std::string name) {
        return [this, name = std::move(name)] {
            names.push_back(name);
            allOnGuiThread = allOnGuiThread && display::loop::OnGuiThread();
        };
    }
};

TEST(DisplayLoop, TasksFromManyThreadsRunOnTheGuiThreadInTheOrderEachPosted) {
    display::loop::Open();
    ASSERT_TRUE(display::loop::IsOpen());
    EXPECT_TRUE(display::loop::OnGuiThread());
    constexpr int kSenders = 4;
    constexpr int kEach = 200;
    std::vector<std::pair<int, int>> ran; // sender, sequence
    bool allOnGuiThread = true;
    std::thread coordinator([&] {
        EXPECT_FALSE(display::loop::OnGuiThread());
        std::vector<std::thread> senders;
        for (int sender = 0; sender < kSenders; ++sender) {
            senders.emplace_back([&, sender] {
                for (int i = 0; i < kEach; ++i) {
                    display::loop::Post([&, sender, i] {
                        ran.emplace_back(sender, i);
                        allOnGuiThread = allOnGuiThread && display::loop::OnGuiThread();
                    });
                }
            });
        }
        for (auto& sender : senders) {
            sender.join();
        }
        display::loop::Quit(); // behind every task posted above
    });
    display::loop::Run();
    coordinator.join();
    ASSERT_EQ(ran.size(), std::size_t(kSenders * kEach));
    EXPECT_TRUE(allOnGuiThread);
    std::map<int, int> next;
    for (const auto& [sender, sequence] : ran) {
        EXPECT_EQ(sequence, next[sender]++) << "sender " << sender;
    }
}

TEST(DisplayLoop, TasksPostedAfterQuitWaitForTheNextRun) {
    Trace trace;
    display::loop::Post(trace.Task("before open"));
    display::loop::Open();
    display::loop::Post(trace.Task("first"));
    display::loop::Quit();
    display::loop::Post(trace.Task("after quit"));
    display::loop::Run();
    EXPECT_EQ(trace.names, (std::vector<std::string>{"before open", "first"}));

    // A task may post another and end the loop from the GUI thread itself.
    display::loop::Post([&] {
        trace.Task("nested")();
        display::loop::Post(trace.Task("posted by a task"));
        display::loop::Quit();
    });
    display::loop::Run();
    EXPECT_EQ(trace.names, (std::vector<std::string>{"before open", "first", "after quit", "nested",
                                                     "posted by a task"}));
    EXPECT_TRUE(trace.allOnGuiThread);
}

TEST(DisplayLoop, RunReturnsAtOnceWhenQuitCameFirst) {
    display::loop::Open();
    display::loop::Quit();
    display::loop::Run(); // would hang if the quit were lost
    // The quit was used up: the next Run runs until the next Quit.
    Trace trace;
    std::thread later([&] {
        display::loop::Post(trace.Task("ran"));
        display::loop::Quit();
    });
    display::loop::Run();
    later.join();
    EXPECT_EQ(trace.names, std::vector<std::string>{"ran"});
}

TEST(DisplayLoop, CloseRunsWhatIsQueuedAndOpenStartsAgain) {
    Trace trace;
    display::loop::Open();
    display::loop::Post(trace.Task("queued"));
    display::loop::Close();
    EXPECT_FALSE(display::loop::IsOpen());
    EXPECT_FALSE(display::loop::OnGuiThread());
    EXPECT_EQ(trace.names, std::vector<std::string>{"queued"});

    display::loop::Post(trace.Task("while closed"));
    display::loop::Run(); // nothing to run on while closed
    EXPECT_EQ(trace.names.size(), 1u);

    display::loop::Open();
    EXPECT_TRUE(display::loop::IsOpen());
    display::loop::Post(trace.Task("reopened"));
    display::loop::Quit();
    display::loop::Run();
    EXPECT_EQ(trace.names, (std::vector<std::string>{"queued", "while closed", "reopened"}));
    EXPECT_TRUE(trace.allOnGuiThread);
    display::loop::Close();
}

} // namespace
