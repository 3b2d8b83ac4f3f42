// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameMarks.h"

namespace media_private {

namespace {

// In the frame's decode error flags, far above those FFmpeg defines (and sets for video only).
constexpr int kAfterLoss = 1 << 28;
constexpr int kDoubtful = 1 << 29;

} // namespace

void MarkAfterLoss(AVFrame* frame) {
    frame->decode_error_flags |= kAfterLoss;
}

bool FollowsLoss(const AVFrame& frame) {
    return (frame.decode_error_flags & kAfterLoss) != 0;
}

void MarkDoubtful(AVFrame* frame) {
    frame->decode_error_flags |= kDoubtful;
}

bool Doubtful(const AVFrame& frame) {
    return (frame.decode_error_flags & kDoubtful) != 0;
}

} // namespace media_private
