#pragma once

// Runs a call that may block forever (statvfs on a dead network mount) on a worker thread and waits
// for it a bounded time.

#include "platform/platform.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>

namespace ossaline {

// The call's result; nullopt when it did not return in time (the worker is then left behind, detached,
// since a thread stuck in the kernel cannot be stopped). An exception thrown by the call is rethrown.
template <typename Work>
auto RunBounded(Work work, std::chrono::milliseconds timeout) -> std::optional<std::invoke_result_t<Work>> {
    using Result = std::invoke_result_t<Work>;
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> result = task->get_future();
    try {
        std::thread([task] { (*task)(); }).detach();
    } catch (const std::system_error& error) {
        throw PlatformError(std::string("Cannot start a worker thread: ") + error.what());
    }
    if (result.wait_for(timeout) != std::future_status::ready) {
        return std::nullopt;
    }
    return result.get();
}

} // namespace ossaline
