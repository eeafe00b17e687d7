/*
 * Reports the logical drives and, for each root, its type, label, readiness and sizes through the
 * Win32 volume calls. The label and size queries run through BoundedCalls, so a drive that does
 * not answer within the timeout is told apart from one that refuses. The size query shares the
 * spaces_ call set with readiness, so a call for a root still running from one is joined by the
 * other. Every volume query runs with the thread's critical-error boxes off, so a slot with no
 * medium fails at once instead of waiting on the user.
 */
#include "platform/windows/windows_drive_service.h"

#include "platform/windows/wide_text.h"

#include <windows.h>

#include <system_error>
#include <utility>

namespace ossaline {

namespace {

using windows::ErrorText;
using windows::Narrow;
using windows::Widen;

// An empty card reader or floppy drive must answer "not ready", not ask the user to insert a disk.
class NoCriticalErrorBoxes {
public:
    // SetThreadErrorMode hands back the thread's previous mode, which the destructor puts back, so
    // the quiet mode lasts only for the scope of the guard.
    NoCriticalErrorBoxes() { ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_); }
    ~NoCriticalErrorBoxes() { ::SetThreadErrorMode(previous_, nullptr); }
    NoCriticalErrorBoxes(const NoCriticalErrorBoxes&) = delete;
    NoCriticalErrorBoxes& operator=(const NoCriticalErrorBoxes&) = delete;

private:
    DWORD previous_ = 0;
};

// Every volume failure gets the same wording, with what was asked, the root and the system's text
// for the error.
[[noreturn]] void FailVolume(const std::string& what, const std::string& root, DWORD error) {
    throw PlatformError("Cannot read the " + what + " of drive " + root + ": " + ErrorText(error));
}

// Joins the call still running for the drive, so that a dead one asked on every refresh does not pile
// up stuck threads.
template <typename Result, typename Work>
std::optional<Result> Bounded(const BoundedCalls<Result>& calls, const std::string& root, Work work) {
    try {
        // The callers read an empty result as a drive that outlasted the time bound.
        return calls.start(root, std::move(work)).wait();
    } catch (const std::system_error& error) {
        throw PlatformError("Cannot ask the drive " + root + ": " + error.what());
    }
}

} // namespace

// For example, L"C:\\\0D:\\\0" gives "C:\\" and "D:\\". The loop stops at an empty entry, which is
// the list's final NUL, or at the end of the string, so a list without a trailing NUL still yields
// its last root.
std::vector<std::string> SplitDriveStrings(const std::wstring& list) {
    std::vector<std::string> roots;
    std::size_t start = 0;
    while (start < list.size() && list[start] != L'\0') {
        const std::size_t end = list.find(L'\0', start);
        const std::size_t stop = end == std::wstring::npos ? list.size() : end;
        roots.push_back(Narrow(list.substr(start, stop - start)));
        start = stop + 1;
    }
    return roots;
}

VolumeSpace QueryVolumeSpace(const std::string& root) {
    NoCriticalErrorBoxes quiet;
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    if (!::GetDiskFreeSpaceExW(Widen(root).c_str(), &available, &total, nullptr)) {
        FailVolume("size", root, ::GetLastError());
    }
    // The cluster is only an aid to the room test: when it cannot be read, room is counted in bytes.
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD clusters = 0;
    const std::uint64_t cluster =
        ::GetDiskFreeSpaceW(Widen(root).c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)
            ? std::uint64_t{sectorsPerCluster} * bytesPerSector
            : 0;
    return VolumeSpace{available.QuadPart, total.QuadPart, cluster};
}

// Labels and sizes each keep their own set of bounded calls, both with the same timeout.
WindowsDriveService::WindowsDriveService(std::chrono::milliseconds timeout, VolumeSpaceFunction space)
    : space_(std::move(space))
    , labels_(timeout)
    , spaces_(timeout) {}

std::optional<std::vector<std::string>> WindowsDriveService::driveRoots() {
    // The list may grow between the two calls when a drive arrives: ask again with the new size.
    std::wstring list(::GetLogicalDriveStringsW(0, nullptr), L'\0');
    for (int attempt = 0; attempt < 3 && !list.empty(); ++attempt) {
        const DWORD written = ::GetLogicalDriveStringsW(static_cast<DWORD>(list.size()), list.data());
        if (written == 0) {
            return std::nullopt;
        }
        if (written < list.size()) {
            list.resize(written);
            return SplitDriveStrings(list);
        }
        // The size returned is the length the list now needs; there are three tries before giving
        // up.
        list.assign(written + 1, L'\0');
    }
    return std::nullopt;
}

int WindowsDriveService::driveType(const std::string& root) {
    // The raw DRIVE_* value of GetDriveTypeW, passed on as an int.
    return static_cast<int>(::GetDriveTypeW(Widen(root).c_str()));
}

std::string WindowsDriveService::volumeLabel(const std::string& root) {
    const std::wstring wideRoot = Widen(root);
    // The root is captured by value in both forms, so the work does not refer to this call's
    // locals.
    auto label = Bounded(labels_, root, [wideRoot, root] {
        NoCriticalErrorBoxes quiet;
        wchar_t name[MAX_PATH + 1] = {};
        if (!::GetVolumeInformationW(wideRoot.c_str(), name, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0)) {
            FailVolume("label", root, ::GetLastError());
        }
        return Narrow(name);
    });
    if (!label) {
        throw PlatformError("Drive " + root + " does not answer");
    }
    return *label;
}

bool WindowsDriveService::isReady(const std::string& root) noexcept {
    try {
        // This goes through space(), so a drive that does not answer in time also counts as not
        // ready.
        space(root);
        return true;
    } catch (...) {
        return false;
    }
}

Readiness WindowsDriveService::readiness(const std::string& root) noexcept {
    try {
        // A query that outlasts the bound gives an empty optional, which means NotAnswering. An
        // exception from space_, such as an empty card slot, means NotReady.
        return Bounded(spaces_, root, [space = space_, root] { return space(root); }) ? Readiness::Ready
                                                                                      : Readiness::NotAnswering;
    } catch (...) {
        return Readiness::NotReady;
    }
}

VolumeSpace WindowsDriveService::space(const std::string& root) {
    // space_ is copied into the work, and the call set is the one readiness uses.
    auto result = Bounded(spaces_, root, [space = space_, root] { return space(root); });
    if (!result) {
        throw PlatformError("Drive " + root + " does not answer");
    }
    return *result;
}

} // namespace ossaline
