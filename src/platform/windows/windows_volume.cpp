// What the Windows file system learns about a destination's volume and folders: FAT or not (4 GiB files,
// two-second times), whether a folder folds the case of names, and the flush of the whole volume.

#include "platform/windows/wide_text.h"
#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_folder.h"

#include <string>

#include <windows.h>

namespace ossaline {

using namespace windows;

namespace windows {

void WindowsFolder::probeVolume() const {
    std::call_once(volume_->probed, [this] {
        wchar_t fileSystem[MAX_PATH + 1] = {};
        if (!::GetVolumeInformationByHandleW(handle_.get(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                                             MAX_PATH + 1)) {
            return;
        }
        const std::wstring name = fileSystem;
        volume_->fat = name.rfind(L"FAT", 0) == 0;
        // By name: Wine's volumes hold hard links without saying so in their flags.
        volume_->hardLinks = !volume_->fat && name != L"exFAT";
    });
}

bool WindowsFolder::isFat() const {
    probeVolume();
    return volume_->fat;
}

bool WindowsFolder::holdsHardLinks() const {
    probeVolume();
    return volume_->hardLinks;
}

bool WindowsFolder::foldsCase() const {
    std::call_once(caseProbed_, [this] {
        // FILE_CASE_SENSITIVE_INFO, class FileCaseSensitiveInfo (23): newer than the headers' target.
        struct CaseSensitiveInfo {
            ULONG flags;
        } info{};
        constexpr auto kCaseSensitiveInfo = static_cast<FILE_INFO_BY_HANDLE_CLASS>(23);
        constexpr ULONG kCaseSensitiveDir = 0x1;
        foldsCase_ = !::GetFileInformationByHandleEx(handle_.get(), kCaseSensitiveInfo, &info, sizeof info) ||
                     (info.flags & kCaseSensitiveDir) == 0;
    });
    return foldsCase_;
}

std::string FoldedName(const std::string& name) {
    std::wstring wide = Widen(name);
    ::CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return Narrow(wide);
}

} // namespace windows

// FAT keeps times in two-second steps; NTFS keeps 100 ns steps and exFAT 10 ms ones, which the quick check
// finds as the source's time cut to that unit.
TimeResolution WindowsFileSystem::timeResolution(const FolderHandle& handle) noexcept {
    try {
        return windowsFolder(handle).isFat() ? TimeResolution::TwoSeconds : TimeResolution::Fine;
    } catch (...) {
        return TimeResolution::Fine; // the stricter test: a file not found the same is copied again
    }
}

std::string WindowsFileSystem::nameKey(const FolderHandle& handle, const std::string& name) {
    if (!windowsFolder(handle).foldsCase()) {
        return name;
    }
    return FoldedName(name);
}

void WindowsFileSystem::flushVolume(const FolderHandle& handle) {
    const std::string& path = windowsFolder(handle).path();
    wchar_t volume[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(windows::Widen(path).c_str(), volume, MAX_PATH + 1)) {
        FailLast("Cannot find the volume of", path);
    }
    std::wstring device = volume;
    // "E:\" -> "\\.\E:", the volume device itself.
    if (device.size() == 3 && device[1] == L':') {
        device = L"\\\\.\\" + device.substr(0, 2);
    } else {
        return; // a share or a mounted folder: the server or the mount decides
    }
    Handle volumeHandle(::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
    if (!volumeHandle.valid()) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_ACCESS_DENIED) {
            return;
        }
        Fail("Cannot open the volume of", path, error);
    }
    if (!::FlushFileBuffers(volumeHandle.get())) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_INVALID_FUNCTION) {
            Fail("Cannot write everything to the device holding", path, error);
        }
    }
}

} // namespace ossaline
