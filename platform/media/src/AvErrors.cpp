// SPDX-License-Identifier: GPL-3.0-or-later
#include "AvErrors.h"

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

#include "Shortage.h"

namespace media_private {

namespace {

// AVERROR(e) is -e for the C library's errno values; FFmpeg's own codes are negated four-character
// tags, far beyond any errno.
constexpr int kLargestErrno = 4095;

} // namespace

status_t status_from_averror(int error) {
    if (error >= 0) {
        return B_OK;
    }
    if (error == AVERROR(ENOMEM)) {
        NoteShortage();
    }
    switch (error) {
    case AVERROR_EOF:
        return B_LAST_BUFFER_ERROR;
    case AVERROR_INVALIDDATA:
        return B_BAD_DATA;
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_STREAM_NOT_FOUND:
        return B_MEDIA_BAD_FORMAT;
    default:
        break;
    }
    if (-error <= kLargestErrno) {
        return status_from_errno(-error);
    }
    return B_ERROR;
}

} // namespace media_private
