#include "gui/volume_change_filter.h"

#include "platform/platform.h"
#include "platform/windows/device_change.h"

#include <windows.h>

namespace ossaline::gui {

VolumeChangeFilter::VolumeChangeFilter(std::function<void(int)> onChange, std::chrono::milliseconds settle)
    : onChange_(std::move(onChange)) {
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(settle);
    QObject::connect(&settleTimer_, &QTimer::timeout, &settleTimer_, [this] {
        if (onChange_) {
            onChange_(kVolumeDeviceType);
        }
    });
}

bool VolumeChangeFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "windows_generic_MSG" || message == nullptr) {
        return false;
    }
    const auto* native = static_cast<const MSG*>(message);
    // The drive queries of a refresh must not run inside the system's broadcast, which waits for every
    // window to answer: they run from the timer.
    if (VolumeDeviceChange(native->message, native->wParam, native->lParam)) {
        settleTimer_.start();
    }
    // Qt and the window still see the message.
    return false;
}

} // namespace ossaline::gui
