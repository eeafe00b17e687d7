#pragma once

// Drives plugged in or pulled on Windows: the system broadcasts WM_DEVICECHANGE to every top-level
// window, and Qt hands each native message of its windows to this filter.

#include <QAbstractNativeEventFilter>
#include <QTimer>

#include <chrono>
#include <functional>

namespace ossaline::gui {

class VolumeChangeFilter : public QAbstractNativeEventFilter {
public:
    // onChange runs on the user interface thread once per burst of volume arrivals and removals that
    // settle within `settle` (a stick with several partitions), after the broadcast has been answered.
    explicit VolumeChangeFilter(std::function<void(int deviceType)> onChange,
                                std::chrono::milliseconds settle = std::chrono::milliseconds(300));

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void(int)> onChange_;
    QTimer settleTimer_;
};

} // namespace ossaline::gui
