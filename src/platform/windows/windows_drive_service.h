#pragma once

// Drives on Windows: the logical drives, asked through the Win32 volume calls.

#include "platform/bounded_call.h"
#include "platform/platform.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ossaline {

// Asks the volume at the root for its sizes; throws PlatformError naming the reason.
using VolumeSpaceFunction = std::function<VolumeSpace(const std::string& root)>;

// GetDiskFreeSpaceExW; may wait a long time on a network drive whose server is gone.
VolumeSpace QueryVolumeSpace(const std::string& root);

class WindowsDriveService : public DriveService {
public:
    explicit WindowsDriveService(std::chrono::milliseconds timeout = std::chrono::seconds(3),
                                 VolumeSpaceFunction space = QueryVolumeSpace);

    std::optional<std::vector<std::string>> driveRoots() override;
    int driveType(const std::string& root) override;
    std::string volumeLabel(const std::string& root) override;
    bool isReady(const std::string& root) noexcept override;
    // An empty card slot is listed too: only a drive whose query outlasts the time bound does not answer.
    Readiness readiness(const std::string& root) noexcept override;
    VolumeSpace space(const std::string& root) override;

private:
    VolumeSpaceFunction space_;
    BoundedCalls<std::string> labels_;
    BoundedCalls<VolumeSpace> spaces_;
};

// The roots in the list GetLogicalDriveStringsW fills: "C:\", "E:\", ... each ended by a NUL.
std::vector<std::string> SplitDriveStrings(const std::wstring& list);

} // namespace ossaline
