// SPDX-License-Identifier: GPL-3.0-or-later
// FFmpeg's error codes as the kit reports them.
#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

#include <gtest/gtest.h>

#include "AvErrors.h"

namespace {

// Passes each row's FFmpeg code to status_from_averror and compares the status that comes back,
// with every row running as a test of its own.
struct Case {
    int error;
    status_t status;
};

class AvErrors : public testing::TestWithParam<Case> {};

TEST_P(AvErrors, BecomeStatusCodes) {
    EXPECT_EQ(media_private::status_from_averror(GetParam().error), GetParam().status);
}

// AVERROR turns an errno value into FFmpeg's negative form, while names such as AVERROR_EOF are
// FFmpeg's own codes. Different errors may share a status: a missing decoder and a missing demuxer
// both give B_MEDIA_BAD_FORMAT, and the last two rows both give B_ERROR.
INSTANTIATE_TEST_SUITE_P(Codes, AvErrors,
                         testing::Values(Case{0, B_OK}, Case{AVERROR(ENOMEM), B_NO_MEMORY},
                                         Case{AVERROR_EOF, B_LAST_BUFFER_ERROR},
                                         Case{AVERROR_INVALIDDATA, B_BAD_DATA},
                                         Case{AVERROR(ENOENT), B_ENTRY_NOT_FOUND},
                                         Case{AVERROR(EACCES), B_PERMISSION_DENIED},
                                         Case{AVERROR(EIO), B_IO_ERROR},
                                         Case{AVERROR_DECODER_NOT_FOUND, B_MEDIA_BAD_FORMAT},
                                         Case{AVERROR_DEMUXER_NOT_FOUND, B_MEDIA_BAD_FORMAT},
                                         Case{AVERROR_BUG, B_ERROR}, Case{AVERROR_EXIT, B_ERROR}));

} // namespace
