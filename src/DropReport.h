// SPDX-License-Identifier: GPL-3.0-or-later
// What drops onto the window added and refused, told without a terminal: the status line's tool
// tip, most recent first, and after a drop with refused files, or files added with a warning
// (sound lost to damage, a file cut short), the notification's text.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

class DropReport {
public:
    // Lines the tool tip shows; older ones are counted.
    static constexpr std::size_t kShown = 20;
    // Refusals of one drop told one by one; more are grouped by their reason.
    static constexpr std::size_t kListed = 5;
    // Files named for each reason of a grouped notice; the rest are counted.
    static constexpr std::size_t kNamesPerGroup = 3;

    // A new drop: the refusals and warnings that DropNotice tells start from none.
    void BeginDrop();
    // warning: what the sample lacks of its file's sound; empty for a file decoded whole.
    void Added(const std::string& name, const std::string& warning = {});
    void Refused(const std::string& name, const std::string& reason);

    // What was added and refused, most recent first, one a line.
    std::string History() const;

    struct Notice {
        std::string title; // empty when the drop refused nothing and warned of nothing
        std::string body;
    };
    Notice DropNotice() const;

private:
    void Remember(std::string line);
    Notice RefusalNotice() const;

    struct Refusal {
        std::string name;
        std::string reason;
    };
    std::deque<std::string> history_; // most recent first
    std::size_t forgotten_ = 0;       // lines that fell off its end
    std::vector<Refusal> refused_;    // the current drop's, in order
    std::vector<Refusal> warned_;     // the current drop's files added with a warning
};
