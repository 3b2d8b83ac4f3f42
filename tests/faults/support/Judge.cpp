// SPDX-License-Identifier: GPL-3.0-or-later
#include "Judge.h"

#include <sstream>

namespace faults {

namespace {

// Compares what a build reported with what its bank file holds, and collects a line of text for
// each mismatch, so an empty string means agreement. ExpectedForRoom predicts the outcome from the
// sizes in the reference bank. Judge checks a finished build against its own report and, if given,
// such a prediction; JudgeCutBank checks a file cut at a known byte. Both run the qorbank tool's
// verify on the file, and hand a bank without its end to CheckRepaired, which changes the file, so
// checks of the original bytes must come before it.
std::string List(const std::vector<std::size_t>& indices) {
    std::string text = "{";
    for (const std::size_t i : indices) {
        text += (text.size() > 1 ? "," : "") + std::to_string(i);
    }
    return text + "}";
}

// The samples of a bank that repair has completed, or a problem.
void CheckRepaired(const std::filesystem::path& bank, const std::vector<StoredSample>& wanted,
                   std::ostringstream& problems) {
    // Repair rewrites the bank in place, so from here on the cut state is gone. If the repair
    // fails or its result cannot be read, the later checks would have nothing to work on, hence
    // the early returns.
    const ChildResult repair = Repair(bank);
    if (!repair.Succeeded()) {
        problems << "qorbank repair: " << repair.Describe() << ": " << repair.err << "\n";
        return;
    }
    std::string error;
    const auto repaired = ReadContents(bank, error);
    if (!repaired) {
        problems << "after repair: " << error << "\n";
        return;
    }
    if (repaired->verdict != bank::Verdict::WellFormed) {
        problems << "after repair the bank is " << VerdictName(repaired->verdict) << ": "
                 << repaired->problem << "\n";
    }
    // The comparison covers order as well as content, since both sides are vectors in bank order.
    if (repaired->samples != wanted) {
        problems << "after repair the bank holds " << Names(repaired->samples) << ", expected "
                 << Names(wanted) << "\n";
    }
    const auto type = testing_support::ReadXattr(bank, "user.mime_type");
    if (type != std::string(bank::kFileType)) {
        problems << "after repair the bank's type is " << type.value_or("missing") << "\n";
    }
    const ChildResult verify = Verify(bank);
    if (!verify.Succeeded()) {
        problems << "qorbank verify after repair: " << verify.Describe() << ": " << verify.out
                 << verify.err << "\n";
    }
}

} // namespace

Expected ExpectedForRoom(const Reference& reference, std::uint64_t room) {
    Expected expected;
    // Without room for the header no bank opens, and the empty added list goes with that.
    if (room < bank::kHeaderBytes) {
        expected.open = false;
        expected.complete = false;
        return expected;
    }
    std::uint64_t end = bank::kHeaderBytes;
    const auto& samples = reference.Contents().samples;
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const std::uint64_t size = samples[k].end - reference.SampleBegin(k);
        // A sample that does not fit leaves end unmoved, so later ones are tried from the same
        // place. With 80 bytes left after the header and samples of 100, 50 and 20 bytes, the
        // first is skipped, the next two take 70, and added is {1, 2}.
        if (end + size <= room) {
            expected.added.push_back(k);
            end += size;
        }
    }
    // The end record is counted as a bare record head. In the example above 10 bytes remain for
    // it, and complete says whether that is enough.
    expected.complete = end + bank::kRecordHeadBytes <= room;
    // Both conditions are needed: a skipped sample may still leave a complete bank, and a bank
    // with all samples may lack its end record.
    expected.identical = expected.complete && expected.added.size() == samples.size();
    return expected;
}

// Problems accumulate rather than stopping at the first, so one failure message shows the whole
// picture. It returns early just where there is no bank to examine or it cannot be read. Without
// expected, the build's own report is still held against the file.
std::string Judge(const Reference& reference, const BuildRun& run,
                  const std::filesystem::path& bank, const std::optional<Expected>& expected) {
    std::ostringstream problems;
    if (!run.child.Succeeded() || !run.closed) {
        problems << "the application did not live to close its window: " << run.child.Describe()
                 << "\n";
    }
    // The set iterates in ascending order, which matches the order in which ExpectedForRoom fills
    // its list, so the vectors can be compared directly.
    std::vector<std::size_t> added(run.added.begin(), run.added.end());
    if (expected) {
        if (run.opened != expected->open) {
            problems << "bank reported " << (run.opened ? "open" : "not open") << ", expected "
                     << (expected->open ? "open" : "not open") << "\n";
        }
        if (added != expected->added) {
            problems << "added " << List(added) << ", expected " << List(expected->added) << "\n";
        }
    }
    // Passing an error_code makes exists report trouble there instead of throwing.
    std::error_code ignored;
    if (!run.opened) {
        if (!added.empty()) {
            problems << "samples counted without an open bank: " << List(added) << "\n";
        }
        if (std::filesystem::exists(bank, ignored)) {
            problems << "a bank that was never reported open remains on disk\n";
        }
        return problems.str();
    }

    std::string error;
    const auto contents = ReadContents(bank, error);
    if (!contents) {
        problems << "the bank cannot be read: " << error << "\n";
        return problems.str();
    }
    // The yardstick is what the application claimed, not what was predicted: a sample reported but
    // absent, or present but unreported, is a broken promise either way.
    const auto reported = Pick(reference, added);
    if (contents->samples != reported) {
        problems << "the bank holds " << Names(contents->samples) << ", reported added "
                 << Names(reported) << "\n";
    }
    // Equal samples do not prove equal files, so where the prediction allows it the bytes are
    // compared too.
    if (expected && expected->identical && testing_support::ReadBytes(bank) != reference.Bytes()) {
        problems << "the bank differs from the one built without faults\n";
    }
    switch (contents->verdict) {
    case bank::Verdict::WellFormed: {
        if (expected && !expected->complete) {
            problems << "the bank is well formed, expected it cut short\n";
        }
        const ChildResult verify = Verify(bank);
        if (!verify.Succeeded()) {
            problems << "qorbank verify: " << verify.Describe() << ": " << verify.out << verify.err
                     << "\n";
        }
        break;
    }
    case bank::Verdict::CutShort: {
        if (expected && expected->complete) {
            problems << "the bank is cut short at " << contents->fileSize << ": "
                     << contents->problem << "\n";
        }
        // Either message on the child's standard error counts as having told the user; an
        // incomplete bank left silently is a problem even when the cut was expected.
        if (run.child.err.find("cannot write the end of the bank") == std::string::npos &&
            run.child.err.find("left without its end record") == std::string::npos) {
            problems << "the bank was left without its end record, and nobody was told\n";
        }
        const ChildResult verify = Verify(bank);
        if (verify.exitCode == 0) {
            problems << "qorbank verify calls a bank without its end record well formed\n";
        }
        // Runs last, as it alters the file that verify has just looked at.
        CheckRepaired(bank, reported, problems);
        break;
    }
    case bank::Verdict::Damaged:
        problems << "the bank is damaged: " << contents->problem << "\n";
        break;
    }
    return problems.str();
}

// The reference supplies the truth here, as a killed build leaves no full report: the file must
// equal the first size bytes of the reference bank.
std::string JudgeCutBank(const Reference& reference, const std::filesystem::path& bank,
                         std::uint64_t size) {
    std::ostringstream problems;
    std::error_code ignored;
    if (!std::filesystem::exists(bank, ignored)) {
        // Killed before the file was made: nothing to read, nothing lost.
        if (size != 0) {
            problems << "the bank is gone after " << size << " bytes were written\n";
        }
        return problems.str();
    }
    if (testing_support::ReadBytes(bank) != reference.Prefix(size)) {
        problems << "the bank on disk is not the " << size << " bytes written before the kill\n";
    }
    // Just the full length counts as whole; a bank that lacks a single byte of its end record must
    // still fail verify.
    const bool whole = size == reference.Bytes().size();
    const ChildResult verify = Verify(bank);
    if (!whole && verify.out.find("well-formed") != std::string::npos) {
        problems << "qorbank verify calls a bank cut short well formed: " << verify.out << "\n";
    }
    // Checks both directions at once: exit code 0 for a whole bank, and any other outcome for a
    // cut one.
    if (whole != (verify.exitCode == 0)) {
        problems << "qorbank verify answers " << verify.Describe() << " for a bank that is "
                 << (whole ? "" : "not ") << "whole: " << verify.out << verify.err << "\n";
    }
    if (size < bank::kHeaderBytes) {
        // Killed before the header was whole: no bank yet, and none to make of it. Nothing was
        // added, so nothing is lost; repair leaves the file as it is.
        const ChildResult repair = Repair(bank);
        // Refusing is the right answer here, so exit code 1 and untouched bytes are required
        // together.
        if (repair.exitCode != 1 || testing_support::ReadBytes(bank) != reference.Prefix(size)) {
            problems << "qorbank repair of " << size << " bytes, no header: " << repair.Describe()
                     << ": " << repair.err << "\n";
        }
        return problems.str();
    }
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < reference.Contents().samples.size(); ++k) {
        // A sample ending exactly at the cut is kept. With ends at 200, 300 and 400 and a size of
        // 350, kept is {0, 1}.
        if (reference.Contents().samples[k].end <= size) {
            kept.push_back(k);
        }
    }
    CheckRepaired(bank, Pick(reference, kept), problems);
    return problems.str();
}

} // namespace faults
