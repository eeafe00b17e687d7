#pragma once

// What a WM_DEVICECHANGE message means for the drive lists: a volume arrived or left.

#include <optional>

#include <windows.h>

namespace ossaline {

// kVolumeDeviceType for the arrival or removal of a volume (a drive letter came or went); nullopt for
// every other message, event and device type.
std::optional<int> VolumeDeviceChange(UINT message, WPARAM wParam, LPARAM lParam);

} // namespace ossaline
