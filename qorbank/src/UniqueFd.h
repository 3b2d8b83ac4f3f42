// SPDX-License-Identifier: GPL-3.0-or-later
// An owned file descriptor, closed when it goes.
#pragma once

#include <unistd.h>
#include <utility>

namespace qorbank {

class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now and answers what closing said (0, or -1 with errno): a delayed write error
    // shows here.
    int Close() {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }
    void Reset() { Close(); }

private:
    int fd_ = -1;
};

} // namespace qorbank
