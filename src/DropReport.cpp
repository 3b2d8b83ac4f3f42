// SPDX-License-Identifier: GPL-3.0-or-later
#include "DropReport.h"

#include <algorithm>

namespace {

std::string Files(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " file" : " files");
}

} // namespace

// Only the lists behind the notice are emptied. history_ and forgotten_ run on across drops, so
// the tool tip still tells of earlier ones.
void DropReport::BeginDrop() {
    refused_.clear();
    warned_.clear();
}

// A file added whole leaves just a history line, so a drop without refusals or warnings yields an
// empty notice.
void DropReport::Added(const std::string& name, const std::string& warning) {
    if (warning.empty()) {
        Remember("added " + name);
        return;
    }
    Remember("added " + name + " (" + warning + ")");
    warned_.push_back({name, warning});
}

void DropReport::Refused(const std::string& name, const std::string& reason) {
    Remember("refused " + name + ": " + reason);
    refused_.push_back({name, reason});
}

void DropReport::Remember(std::string line) {
    history_.push_front(std::move(line));
    // One line enters per call, so removing one is enough to keep the limit: the 21st line pushes
    // out the oldest and forgotten_ becomes 1.
    if (history_.size() > kShown) {
        history_.pop_back();
        forgotten_++;
    }
}

std::string DropReport::History() const {
    std::string text;
    for (const std::string& line : history_) {
        text += (text.empty() ? "" : "\n") + line;
    }
    // After 23 lines the text shows the latest 20, then "and 3 earlier".
    if (forgotten_ > 0) {
        text += "\nand " + std::to_string(forgotten_) + " earlier";
    }
    return text;
}

// Refusals come first in title and body, warnings after them: "2 files not added to the bank, 1
// file added with a warning".
DropReport::Notice DropReport::DropNotice() const {
    Notice notice = RefusalNotice();
    if (warned_.empty()) {
        return notice;
    }
    const std::string warned = Files(warned_.size()) + " added with a warning";
    notice.title = notice.title.empty() ? warned : notice.title + ", " + warned;
    // Warnings are not grouped by reason: of seven, five get a line each and the last line counts
    // 2 more.
    for (std::size_t i = 0; i < warned_.size() && i < kListed; ++i) {
        notice.body +=
            (notice.body.empty() ? "" : "\n") + warned_[i].name + ": added, " + warned_[i].reason;
    }
    if (warned_.size() > kListed) {
        notice.body +=
            "\nand " + std::to_string(warned_.size() - kListed) + " more added with a warning";
    }
    return notice;
}

DropReport::Notice DropReport::RefusalNotice() const {
    Notice notice;
    if (refused_.empty()) {
        return notice;
    }
    notice.title = Files(refused_.size()) + " not added to the bank";
    if (refused_.size() <= kListed) {
        for (const Refusal& refusal : refused_) {
            notice.body += (notice.body.empty() ? "" : "\n") + refusal.name + ": " + refusal.reason;
        }
        return notice;
    }
    // Many refusals mostly share a few reasons: one line for each, in the order first met.
    std::vector<std::string> reasons;
    // A linear search keeps the reasons in the order first met, which a sorted set would lose.
    for (const Refusal& refusal : refused_) {
        if (std::find(reasons.begin(), reasons.end(), refusal.reason) == reasons.end()) {
            reasons.push_back(refusal.reason);
        }
    }
    for (const std::string& reason : reasons) {
        std::string names;
        std::size_t count = 0;
        for (const Refusal& refusal : refused_) {
            if (refusal.reason != reason) {
                continue;
            }
            // count runs on past the names listed, so five files with one reason give "a, b, c and
            // 2 more: reason".
            if (++count <= kNamesPerGroup) {
                names += (names.empty() ? "" : ", ") + refusal.name;
            }
        }
        if (count > kNamesPerGroup) {
            names += " and " + std::to_string(count - kNamesPerGroup) + " more";
        }
        notice.body += (notice.body.empty() ? "" : "\n") + names + ": " + reason;
    }
    return notice;
}
