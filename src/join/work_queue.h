#pragma once

// A few worker threads taking jobs from a short queue. Small files copy faster two at a time: while
// one waits on the file system for its metadata, the other moves data.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ossaline {

class WorkQueue {
    static constexpr std::size_t kWakeFor = 8;

public:
    WorkQueue(unsigned workers, std::size_t capacity)
        : capacity_(capacity) {
        for (unsigned i = 0; i < workers; ++i) {
            threads_.emplace_back([this] { work(); });
        }
    }
    ~WorkQueue() { finish(); }
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Waits while the queue is full, so memory stays bounded however many jobs come. Jobs must not throw.
    void submit(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        if (jobs_.size() >= capacity_) {
            submitterWaits_ = true;
            roomFreed_.wait(lock, [this] { return jobs_.size() <= capacity_ / 2; });
            submitterWaits_ = false;
        }
        jobs_.push_back(std::move(job));
        // Waking a thread costs more than copying a small file: an idle worker is woken for a few jobs at once,
        // unless none is working at all.
        if (idle_ > 0 && (idle_ == threads_.size() || jobs_.size() >= kWakeFor)) {
            jobAdded_.notify_one();
        }
    }

    // Runs what is queued, then stops the workers.
    void finish() {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        jobAdded_.notify_all();
        for (auto& thread : threads_) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }

private:
    void work() {
        for (;;) {
            std::function<void()> job;
            bool roomFreed = false;
            {
                std::unique_lock lock(mutex_);
                if (jobs_.empty() && !closing_) {
                    ++idle_;
                    jobAdded_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
                    --idle_;
                }
                if (jobs_.empty()) {
                    return;
                }
                job = std::move(jobs_.front());
                jobs_.pop_front();
                roomFreed = submitterWaits_ && jobs_.size() <= capacity_ / 2;
            }
            if (roomFreed) {
                roomFreed_.notify_one();
            }
            job();
        }
    }

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable jobAdded_;
    std::condition_variable roomFreed_;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    bool submitterWaits_ = false;
    std::size_t idle_ = 0; // workers waiting for a job
    std::vector<std::thread> threads_;
};

} // namespace ossaline
