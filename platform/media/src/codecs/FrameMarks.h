// SPDX-License-Identifier: GPL-3.0-or-later
// What a source says of a frame it delivers, carried in the frame itself so that it crosses the
// pipeline's queue with it: the frame is the first after sound that failed to decode or never
// came (its timestamp, in the stream's time base, says where it belongs), or it was decoded
// from data whose checksum failed.
#pragma once

#include "Ffmpeg.h"

namespace media_private {

void MarkAfterLoss(AVFrame* frame);
bool FollowsLoss(const AVFrame& frame);
void MarkDoubtful(AVFrame* frame);
bool Doubtful(const AVFrame& frame);

} // namespace media_private
