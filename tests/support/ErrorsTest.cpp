// SPDX-License-Identifier: GPL-3.0-or-later
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include "Errors.h"

namespace {

// A pair fits here only if it converts in both directions: an errno that shares its status with
// another would fail on the way back.
struct ErrnoCase {
    int error;
    status_t status;
};

class ErrnoConversion : public testing::TestWithParam<ErrnoCase> {};

TEST_P(ErrnoConversion, MapsBothWays) {
    const auto& c = GetParam();
    EXPECT_EQ(status_from_errno(c.error), c.status);
    EXPECT_EQ(errno_from_status(c.status), c.error);
    // Compared with strerror and not with a literal, so the wording may differ between C
    // libraries.
    EXPECT_EQ(status_text(c.status), std::strerror(c.error));
}

// The EDQUOT row shows the sum at work: its status is B_POSIX_ERROR_BASE plus the errno, and the
// way back must recover EDQUOT from it.
INSTANTIATE_TEST_SUITE_P(Codes, ErrnoConversion,
                         testing::Values(ErrnoCase{ENOMEM, B_NO_MEMORY}, ErrnoCase{EIO, B_IO_ERROR},
                                         ErrnoCase{EACCES, B_PERMISSION_DENIED},
                                         ErrnoCase{ENOENT, B_ENTRY_NOT_FOUND},
                                         ErrnoCase{ENOSPC, B_DEVICE_FULL},
                                         ErrnoCase{EROFS, B_READ_ONLY_DEVICE},
                                         ErrnoCase{EISDIR, B_IS_A_DIRECTORY},
                                         // No code of its own: carried in the POSIX range.
                                         ErrnoCase{EFBIG, B_FILE_TOO_LARGE},
                                         ErrnoCase{EDQUOT, B_POSIX_ERROR_BASE + EDQUOT}));

TEST(Errors, FixedValues) {
    EXPECT_EQ(B_OK, 0);
    EXPECT_EQ(B_ERROR, -1);
    // Compared as unsigned because the top bit is set: as a signed 32-bit number the value is
    // negative.
    EXPECT_EQ(uint32(B_MEDIA_BAD_FORMAT), 0x80004103u);
    EXPECT_EQ(status_from_errno(0), B_OK);
}

TEST(Errors, TextForCodesWithoutErrno) {
    EXPECT_EQ(status_text(B_OK), "No error");
    EXPECT_EQ(status_text(B_MEDIA_BAD_FORMAT), "Bad media format");
    // An unknown code still gets a text, with its number in decimal.
    EXPECT_EQ(status_text(12345), "Unknown error 12345");
}

} // namespace
