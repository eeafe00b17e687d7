/*
 * Filters WM_DEVICECHANGE messages down to a volume's arrival or completed removal, reading the
 * broadcast header that lParam points to.
 */
#include "platform/windows/device_change.h"

#include "platform/platform.h"

#include <dbt.h>

namespace ossaline {

// Returned as is, so the platform-neutral constant must equal the system's value.
static_assert(kVolumeDeviceType == DBT_DEVTYP_VOLUME);

std::optional<int> VolumeDeviceChange(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_DEVICECHANGE || (wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE)) {
        return std::nullopt;
    }
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_VOLUME) {
        return std::nullopt;
    }
    return kVolumeDeviceType;
}

} // namespace ossaline
