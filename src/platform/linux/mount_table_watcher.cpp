#include "platform/linux/mount_table_watcher.h"

#include "platform/platform.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

namespace ossaline {

MountTableWatcher::MountTableWatcher(std::function<void()> onChange, const std::string& mountInfoPath,
                                     std::chrono::milliseconds settle)
    : onChange_(std::move(onChange)) {
    fd_ = ::open(mountInfoPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        throw PlatformError("Cannot watch " + mountInfoPath + ": " + std::strerror(errno));
    }
    drain();
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(settle);
    QObject::connect(&settleTimer_, &QTimer::timeout, &settleTimer_, [this] {
        if (onChange_) {
            onChange_();
        }
    });
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Exception);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, &settleTimer_, [this] {
        drain();
        // Restarting the timer on each change folds a burst (a desktop mounting several partitions) into one call.
        settleTimer_.start();
    });
}

MountTableWatcher::~MountTableWatcher() {
    notifier_.reset();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void MountTableWatcher::drain() {
    // The kernel keeps reporting POLLPRI until the table has been read again from the start.
    if (::lseek(fd_, 0, SEEK_SET) < 0) {
        return;
    }
    std::array<char, 4096> buffer{};
    while (::read(fd_, buffer.data(), buffer.size()) > 0) {
    }
}

} // namespace ossaline
