// SPDX-License-Identifier: GPL-3.0-or-later
// What drops onto the window added and refused, told without a terminal: the status line's tool
// tip, most recent first, and after a drop with refused files the notification's text.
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

    // A new drop: the refusals that DropNotice tells start from none.
    void BeginDrop();
    void Added(const std::string& name);
    void Refused(const std::string& name, const std::string& reason);

    // What was added and refused, most recent first, one a line.
    std::string History() const;

    struct Notice {
        std::string title; // empty when the drop refused nothing
        std::string body;
    };
    Notice DropNotice() const;

private:
    void Remember(std::string line);

    struct Refusal {
        std::string name;
        std::string reason;
    };
    std::deque<std::string> history_; // most recent first
    std::size_t forgotten_ = 0;       // lines that fell off its end
    std::vector<Refusal> refused_;    // the current drop's, in order
};
