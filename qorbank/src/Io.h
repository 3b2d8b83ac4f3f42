// SPDX-License-Identifier: GPL-3.0-or-later
// Whole reads and writes on file descriptors: a call the kernel answers in part goes on from
// where it stopped, and one that a signal interrupted is tried again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qorbank {

// Writes size bytes at the file's position. False with the system's message in error.
bool WriteAll(int fd, const void* data, std::size_t size, std::string& error);

// Writes size bytes at offset, leaving the file's position alone.
bool WriteAllAt(int fd, std::uint64_t offset, const void* data, std::size_t size,
                std::string& error);

// Reads size bytes at offset. The end of the file before them is an error too, told by
// shorter.
bool ReadAllAt(int fd, std::uint64_t offset, void* data, std::size_t size, std::string& error,
               std::string_view shorter = "the file became shorter while it was read");

// Copies length bytes at offset of from to the end of to, in the kernel where it can.
bool CopyRange(int from, std::uint64_t offset, std::uint64_t length, int to, std::string& error);

} // namespace qorbank
