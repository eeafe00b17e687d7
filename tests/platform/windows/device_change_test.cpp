// WM_DEVICECHANGE is not delivered to a headless program under Wine: the messages are sent to a window
// directly, as the system would broadcast them.

#include "platform/platform.h"
#include "platform/windows/device_change.h"

#include <gtest/gtest.h>

#include <vector>

#include <dbt.h>
#include <windows.h>

namespace ossaline {
namespace {

// Filled by RecordingWindowProc with each device type that VolumeDeviceChange yields. A window
// procedure gets no pointer back to the test, so this is a global, and the test clears it before
// it sends any message.
std::vector<int> received;

// Hands every message to VolumeDeviceChange and records a value only when one comes back. It then
// passes the message on to DefWindowProcW, so the window's own creation and destruction messages
// are handled as usual.
LRESULT CALLBACK RecordingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (const auto deviceType = VolumeDeviceChange(message, wParam, lParam)) {
        received.push_back(*deviceType);
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// Fills the broadcast as the system would: dbcv_size equals the struct's size, and the device type
// names a volume. Bit n of the unit mask stands for drive letter A plus n, so 1u << 4 is E:.
DEV_BROADCAST_VOLUME VolumeBroadcast(DWORD unitMask) {
    DEV_BROADCAST_VOLUME volume{};
    volume.dbcv_size = sizeof volume;
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = unitMask;
    return volume;
}

TEST(VolumeDeviceChange, OnlyVolumesArrivingOrLeavingCount) {
    DEV_BROADCAST_VOLUME volume = VolumeBroadcast(1u << 4);
    // The port and interface headers carry only a size and a device type, so they can be told
    // apart on the type alone.
    DEV_BROADCAST_HDR port{};
    port.dbch_size = sizeof port;
    port.dbch_devicetype = DBT_DEVTYP_PORT;
    DEV_BROADCAST_HDR interfaceClass{};
    interfaceClass.dbch_size = sizeof interfaceClass;
    interfaceClass.dbch_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    // WM_DEVICECHANGE carries the broadcast as a pointer in LPARAM, so each case passes the
    // address of one of the structs above.
    const auto asParam = [](const void* broadcast) { return reinterpret_cast<LPARAM>(broadcast); };

    // counts says whether VolumeDeviceChange must yield a value for this message.
    struct Case {
        const char* name;
        UINT message;
        WPARAM event;
        LPARAM broadcast;
        bool counts;
    };
    // Only arrival and complete removal of a volume count. A removal that is queried or pending, a
    // change of the device tree, another device type, an arrival with LPARAM 0 and any other
    // message all yield nothing.
    const Case cases[] = {
        {"volume arrived", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, asParam(&volume), true},
        {"volume removed", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, asParam(&volume), true},
        {"removal only asked", WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, asParam(&volume), false},
        {"removal pending", WM_DEVICECHANGE, DBT_DEVICEREMOVEPENDING, asParam(&volume), false},
        {"device tree changed", WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, false},
        {"port arrived", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, asParam(&port), false},
        {"interface removed", WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, asParam(&interfaceClass), false},
        {"arrival without data", WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0, false},
        {"another message", WM_PAINT, DBT_DEVICEARRIVAL, asParam(&volume), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto deviceType = VolumeDeviceChange(c.message, c.event, c.broadcast);
        EXPECT_EQ(deviceType.has_value(), c.counts);
        if (deviceType) {
            // Every counted change reports kVolumeDeviceType; the unit mask plays no part in the
            // value.
            EXPECT_EQ(*deviceType, kVolumeDeviceType);
        }
    }
}

TEST(VolumeDeviceChange, AWindowSentTheBroadcastsSeesEachVolumeChangeOnce) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = RecordingWindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"OssalineDeviceChangeTest";
    // The class must be registered before CreateWindowExW, so that SendMessageW runs
    // RecordingWindowProc as a real broadcast would.
    ASSERT_NE(::RegisterClassW(&windowClass), 0);
    HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                    windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);

    received.clear();
    // This mask names two units, E: and F:. The expected result shows that one message still gives
    // one entry, not one per drive letter.
    DEV_BROADCAST_VOLUME stick = VolumeBroadcast(1u << 4 | 1u << 5);
    DEV_BROADCAST_HDR port{};
    port.dbch_size = sizeof port;
    port.dbch_devicetype = DBT_DEVTYP_PORT;
    ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&stick));
    ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&port));
    ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&stick));
    // Four messages are sent and two count, the volume's arrival and its removal; the port arrival
    // and the tree change leave nothing.
    EXPECT_EQ(received, (std::vector<int>{kVolumeDeviceType, kVolumeDeviceType}));

    ::DestroyWindow(window);
    ::UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);
}

} // namespace
} // namespace ossaline
