// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleChoice.h"

#include "Text.h"

namespace qorbank {

namespace {

// Turns a SAMPLE argument into an index into a bank's samples, or into words for why it names
// none. ChooseSample goes by the first character: '#' leads to a lookup by position, '=' to one by
// exact name, and anything else is taken as a position when it is a number in range and as a name
// otherwise. Users count from 1 and the index from 0; index is set only on success, so a caller
// must not use it after false.
std::string CountOf(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " sample" : " samples");
}

std::string Quoted(const std::string& text) {
    return "\"" + Printable(text) + "\"";
}

// The number that text spells in decimal digits alone, when it spells one.
bool Number(const std::string& text, std::size_t& number) {
    // Eighteen digits at most keep stoull from overflowing and throwing, and the test for digits
    // alone keeps out the signs and leading spaces it would accept. Leading zeros pass: "007" is
    // 7.
    if (text.empty() || text.size() >= 19 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    number = std::size_t(std::stoull(text));
    return true;
}

std::vector<std::size_t> Named(const std::vector<bank::Sample>& samples, const std::string& name) {
    std::vector<std::size_t> matches;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The recorded length must agree too, so a sample that holds fewer bytes of its name than
        // it records matches nothing.
        if (samples[i].nameLength == name.size() && samples[i].name == name) {
            matches.push_back(i);
        }
    }
    return matches;
}

bool ByName(const std::vector<bank::Sample>& samples, const std::string& name, std::size_t& index,
            std::string& reason) {
    const std::vector<std::size_t> matches = Named(samples, name);
    if (matches.size() == 1) {
        index = matches[0];
        return true;
    }
    if (matches.empty()) {
        reason = "no sample is named " + Quoted(name);
        return false;
    }
    reason = std::to_string(matches.size()) + " samples are named " + Quoted(name) + " (";
    for (std::size_t i = 0; i < matches.size(); ++i) {
        reason += (i == 0 ? "" : ", ") + std::to_string(matches[i] + 1);
    }
    reason += "); give the number of the one meant, as #N";
    return false;
}

bool ByPosition(const std::vector<bank::Sample>& samples, const std::string& digits,
                std::size_t& index, std::string& reason) {
    std::size_t number = 0;
    if (!Number(digits, number)) {
        reason = "#" + Printable(digits) + " is no position: # takes a number from 1";
        return false;
    }
    if (number < 1 || number > samples.size()) {
        reason = "there is no sample " + digits + ": it holds " + CountOf(samples.size());
        return false;
    }
    index = number - 1;
    return true;
}

} // namespace

bool ChooseSample(const std::vector<bank::Sample>& samples, const std::string& operand,
                  std::size_t& index, std::string& reason) {
    // A lone "#" carries no digits, so it goes on to be looked up as a name; a lone "=" below asks
    // for the sample whose name is empty.
    if (operand.size() > 1 && operand[0] == '#') {
        return ByPosition(samples, operand.substr(1), index, reason);
    }
    if (!operand.empty() && operand[0] == '=') {
        return ByName(samples, operand.substr(1), index, reason);
    }
    std::size_t number = 0;
    if (!Number(operand, number) || number < 1 || number > samples.size()) {
        if (ByName(samples, operand, index, reason)) {
            return true;
        }
        // ByName has set a reason by now; for a number, such as "12" in a bank of 5, the count
        // replaces it.
        if (Number(operand, number)) {
            reason = "there is no sample " + operand + ": it holds " + CountOf(samples.size());
        }
        return false;
    }
    // A sample named after its own position is no conflict: "3" is accepted when only sample 3 is
    // named "3", and refused when sample 5 is named so.
    for (const std::size_t other : Named(samples, operand)) {
        if (other != number - 1) {
            reason = Quoted(operand) + " is both the position of sample " + operand + " " +
                     Quoted(samples[number - 1].name) + " and the name of sample " +
                     std::to_string(other + 1) + "; say #" + operand +
                     " for the position or =" + Printable(operand) + " for the name";
            return false;
        }
    }
    index = number - 1;
    return true;
}

} // namespace qorbank
