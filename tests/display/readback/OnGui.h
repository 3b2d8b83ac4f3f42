// SPDX-License-Identifier: GPL-3.0-or-later
// A read-back call's answer, computed on the GUI thread while the calling thread waits.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>

#include "Display.h"

namespace display::readback {

// Long enough for any GUI task of a test; a GUI thread that never answers fails the call
// instead of hanging the caller.
constexpr auto kAnswerTimeout = std::chrono::seconds(30);

template <typename Result> Result OnGui(std::function<Result()> task, Result fallback) {
    if (!loop::IsOpen() || loop::OnGuiThread()) {
        return fallback;
    }
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> answer = promise->get_future();
    loop::Post([promise, task = std::move(task)] { promise->set_value(task()); });
    if (answer.wait_for(kAnswerTimeout) != std::future_status::ready) {
        return fallback;
    }
    return answer.get();
}

} // namespace display::readback
