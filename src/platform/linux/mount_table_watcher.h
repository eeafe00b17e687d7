#pragma once

// Tells when the mount table changes (a volume arrived or left): the kernel flags /proc/self/mountinfo
// with POLLPRI on every mount and unmount.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QTimer>

class QSocketNotifier;

namespace ossaline {

// Each change stands for a volume that arrived or left (kVolumeDeviceType).
class MountTableWatcher {
public:
    // onChange runs on the thread that owns the watcher (the user interface thread), once per burst of
    // changes that settle within `settle`. Throws PlatformError when the table cannot be opened.
    explicit MountTableWatcher(std::function<void()> onChange,
                               const std::string& mountInfoPath = "/proc/self/mountinfo",
                               std::chrono::milliseconds settle = std::chrono::milliseconds(300));
    ~MountTableWatcher();
    MountTableWatcher(const MountTableWatcher&) = delete;
    MountTableWatcher& operator=(const MountTableWatcher&) = delete;

private:
    void drain();

    std::function<void()> onChange_;
    int fd_ = -1;
    QTimer settleTimer_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace ossaline
