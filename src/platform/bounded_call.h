#pragma once

// Runs a call that may block forever (statvfs on a dead network mount) on a worker thread and waits
// for it a bounded time.

#include "platform/platform.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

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

// Bounded calls about one thing each (a volume, by its root): a call that has not come back yet is
// joined rather than repeated, so that asking a dead network drive again and again does not pile up
// stuck threads, and its time bound is not waited out again. A finished call is never reused.
template <typename Result> class BoundedCalls {
public:
    struct Call {
        std::shared_future<Result> result;
        // The call's start plus the time bound, shared by every query that joins it.
        std::chrono::steady_clock::time_point deadline;

        // nullopt when the call did not return by the deadline; an exception thrown by it is rethrown.
        std::optional<Result> wait() const {
            if (result.wait_until(deadline) != std::future_status::ready) {
                return std::nullopt;
            }
            return result.get();
        }
    };

    explicit BoundedCalls(std::chrono::milliseconds timeout)
        : timeout_(timeout)
        , pending_(std::make_shared<Pending>()) {}

    // Starts the work on a worker thread, or joins the call still running for the key. Throws
    // std::system_error when no thread can be started.
    Call start(const std::string& key, std::function<Result()> work) const {
        std::lock_guard lock(pending_->mutex);
        if (auto it = pending_->calls.find(key);
            it != pending_->calls.end() &&
            it->second.second.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return it->second.second;
        }
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        const Call call{task->get_future().share(), std::chrono::steady_clock::now() + timeout_};
        const std::uint64_t id = ++pending_->lastId;
        std::thread([task, pending = pending_, key, id] {
            (*task)();
            std::lock_guard done(pending->mutex);
            if (auto it = pending->calls.find(key); it != pending->calls.end() && it->second.first == id) {
                pending->calls.erase(it);
            }
        }).detach();
        pending_->calls[key] = {id, call};
        return call;
    }

private:
    // Shared with the worker threads, which may outlive the owner.
    struct Pending {
        std::mutex mutex;
        std::uint64_t lastId = 0;
        std::map<std::string, std::pair<std::uint64_t, Call>> calls;
    };
    std::chrono::milliseconds timeout_;
    std::shared_ptr<Pending> pending_;
};

} // namespace ossaline
