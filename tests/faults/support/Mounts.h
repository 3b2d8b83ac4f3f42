// SPDX-License-Identifier: GPL-3.0-or-later
// File systems mounted by a test for as long as it needs them: a small tmpfs, a read-only one,
// an ext4 image on a loop device. Where the sandbox does not allow mounting, the caller learns
// why and skips.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace faults {

// Moves this process into a mount namespace of its own, so that its mounts are seen only by
// it and its children and vanish with them. Call before any thread starts; false with the
// reason when the system does not allow it (mounting may then still work, but is shared).
bool PrivateMounts(std::string& why);

class ScopedMount {
public:
    // A tmpfs on target with the given options (e.g. "size=64k"); read-only when asked.
    static std::unique_ptr<ScopedMount> Tmpfs(const std::filesystem::path& target,
                                              const std::string& options, bool readOnly,
                                              std::string& why);
    // A fresh ext4 file system of size bytes in image, mounted on target through a loop
    // device.
    static std::unique_ptr<ScopedMount> Ext4Image(const std::filesystem::path& image,
                                                  std::uintmax_t size,
                                                  const std::filesystem::path& target,
                                                  std::string& why);
    ~ScopedMount();
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;

    const std::filesystem::path& Path() const { return target_; }
    // Bytes an unprivileged writer may still add.
    std::uintmax_t Available() const;

private:
    explicit ScopedMount(std::filesystem::path target) : target_(std::move(target)) {}
    std::filesystem::path target_;
};

} // namespace faults
