#include "join/durable_batch.h"
#include "support/file_system_decorator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ossaline::testing {
namespace {

// A flush of the volume that waits until the test lets it end.
class HeldFlush : public FileSystemDecorator {
public:
    void makeDurable(const FolderHandle&) override {
        std::unique_lock lock(mutex_);
        ++begun_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_ >= begun_; });
    }
    void waitForFlush(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return begun_ >= count; });
    }
    void release() {
        const std::lock_guard lock(mutex_);
        ++released_;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int begun_ = 0;
    int released_ = 0;
};

// What became of each staged copy: placed, or removed unplaced.
struct Copies {
    std::atomic<int> placed = 0;
    std::atomic<int> removed = 0;
    std::atomic<int> settled = 0;
};

class CountedCopy : public StagedCopy {
public:
    explicit CountedCopy(Copies& copies)
        : copies_(copies) {}
    ~CountedCopy() override { copies_.removed += placed_ ? 0 : 1; }
    void place() override {
        placed_ = true;
        ++copies_.placed;
    }

private:
    Copies& copies_;
    bool placed_ = false;
};

void add(DurableBatch& batch, Copies& copies, int count) {
    for (int i = 0; i < count; ++i) {
        batch.add(std::make_unique<CountedCopy>(copies), 1, [&copies](bool, const std::string&) { ++copies.settled; });
    }
}

// Copies are added while a flush is under way and wait for the next; flush() returns only once all of them are
// placed, drop() only once the flush under way has ended, what waits removed.
TEST(DurableBatch, CopiesAddedDuringAFlushWaitForTheNextAndFlushOrDropSettlesEveryOne) {
    for (const bool dropping : {false, true}) {
        SCOPED_TRACE(dropping ? "drop" : "flush");
        HeldFlush files;
        Copies copies;
        {
            DurableBatch batch(files, nullptr, [](const std::string&) {});
            add(batch, copies, 5);
            auto first = std::async(std::launch::async, [&] { batch.flush(); });
            files.waitForFlush(1);
            add(batch, copies, 10); // returns at once, the flush still held
            EXPECT_EQ(copies.placed, 0);
            auto ended = std::async(std::launch::async, [&] { dropping ? batch.drop() : batch.flush(); });
            EXPECT_EQ(ended.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
                << "it waits for the flush under way";
            files.release();
            first.get();
            if (!dropping) {
                files.waitForFlush(2);
                files.release();
            }
            ended.get();
            EXPECT_EQ(copies.placed, dropping ? 5 : 15);
            EXPECT_EQ(copies.removed, dropping ? 10 : 0);
            EXPECT_EQ(copies.settled, 15);
        }
        EXPECT_EQ(copies.settled, 15);
    }
}

// A flush that returns at once.
class QuickFlush : public FileSystemDecorator {
public:
    void makeDurable(const FolderHandle&) override {}
};

// A batch's checks (the read-backs) run a few at once, and each copy settles by its own: placed when its check
// passed, with the failure's text when it threw, unplaced and silent when it said the run is stopping.
TEST(DurableBatch, ChecksRunSeveralAtOnceAndEachCopySettlesByItsOwn) {
    QuickFlush files;
    Copies copies;
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int running = 0;
    bool together = false;
    std::map<int, std::pair<bool, std::string>> settled;
    {
        DurableBatch batch(files, nullptr, [](const std::string&) {});
        for (int i = 0; i < 6; ++i) {
            batch.add(
                std::make_unique<CountedCopy>(copies), 1,
                [&, i](bool placed, const std::string& failure) {
                    const std::lock_guard lock(mutex);
                    settled[i] = {placed, failure};
                },
                [&, i](StagedCopy&) {
                    {
                        // The first two wait a while for company: one after another, they would wait in vain.
                        std::unique_lock lock(mutex);
                        ++running;
                        changed.notify_all();
                        if (++started <= 2) {
                            together |= changed.wait_for(lock, std::chrono::seconds(2), [&] { return running >= 2; });
                        }
                        --running;
                    }
                    if (i == 1) {
                        throw std::runtime_error("differs when read back");
                    }
                    return i != 2;
                });
        }
        batch.flush();
    }
    EXPECT_TRUE(together);
    EXPECT_EQ(copies.placed, 4);
    EXPECT_EQ(copies.removed, 2);
    ASSERT_EQ(settled.size(), 6u);
    EXPECT_EQ(settled[1], std::make_pair(false, std::string("differs when read back")));
    EXPECT_EQ(settled[2], std::make_pair(false, std::string()));
    for (int i : {0, 3, 4, 5}) {
        EXPECT_EQ(settled[i], std::make_pair(true, std::string())) << i;
    }
}

} // namespace
} // namespace ossaline::testing
