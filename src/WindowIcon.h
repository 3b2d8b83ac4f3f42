// SPDX-License-Identifier: GPL-3.0-or-later
// The window's icon: the project's icon rendered to PNG by the build.
#pragma once

#include <cstddef>

extern const unsigned char kWindowIcon[];
extern const std::size_t kWindowIconSize;
