// The data loop on Windows: the source read and the copy written chunk by chunk through one buffer per
// thread, hashed when the copy is to be read back, flushed through its own handle before it takes its name.

#include "platform/content_hasher.h"
#include "platform/fat_limit.h"
#include "platform/windows/windows_file_system.h"
#include "platform/windows/windows_folder.h"

#include <cstdint>
#include <memory>
#include <optional>

#include <windows.h>

namespace ossaline {

using namespace windows;

namespace {

// Progress is reported, and a cancel noticed, at least this often within one file.
constexpr DWORD kChunkBytes = 1u << 20;

// One per thread, made once: a fresh buffer per file would be allocated and cleared for every small file.
// One buffer per thread for copying and for reading back, aligned to the page as unbuffered reads need. It is
// aligned by hand: an over-aligned thread_local is freed with a wrong pointer when its thread ends (mingw-w64's
// emulated TLS).
char* CopyBuffer() {
    constexpr std::size_t kPage = 4096;
    thread_local const std::unique_ptr<char[]> pages(new char[kChunkBytes + kPage]);
    return pages.get() + (kPage - reinterpret_cast<std::uintptr_t>(pages.get()) % kPage) % kPage;
}

// Writes every byte, going on after partial writes. Returns 0 or the error.
DWORD WriteAll(HANDLE file, const char* data, std::size_t count) {
    while (count > 0) {
        DWORD written = 0;
        const DWORD chunk = count > kChunkBytes ? kChunkBytes : static_cast<DWORD>(count);
        if (!::WriteFile(file, data, chunk, &written, nullptr)) {
            return ::GetLastError();
        }
        if (written == 0) {
            return ERROR_WRITE_FAULT;
        }
        data += written;
        count -= written;
    }
    return 0;
}

// A copy written and flushed under its temporary name, held open until it is placed or dropped.
class WindowsStagedCopy : public StagedCopy {
public:
    WindowsStagedCopy(FolderHandle folder, const std::string& name, DWORD keptAttributes, bool readOnly)
        : handle_(std::move(folder))
        , folder_(windowsFolder(handle_))
        , out_(CreateTemporary(folder_, keptAttributes != 0 ? keptAttributes : FILE_ATTRIBUTE_NORMAL))
        , name_(name)
        , keptAttributes_(keptAttributes)
        , readOnly_(readOnly) {}

    HANDLE file() const { return out_.get(); }
    void setHash(ContentHash hash) { hash_ = hash; }

    // Read-only is set only once the copy is in place, since a read-only file could not be written.
    void place() override {
        out_.placeAs(name_, "copy");
        if (readOnly_) {
            FILE_BASIC_INFO basic{};
            basic.FileAttributes = keptAttributes_ | FILE_ATTRIBUTE_READONLY;
            ::SetFileInformationByHandle(out_.get(), FileBasicInfo, &basic, sizeof basic);
        }
    }
    std::optional<ContentHash> sourceHash() const override { return hash_; }

    // Opened anew without the system's buffering, so the bytes come from the device, not from its cache.
    std::optional<ContentHash> readBack(const ByteProgress& progress) override {
        const std::string path = folder_.pathOf(name_);
        Handle in;
        if (const DWORD error =
                OpenIn(folder_, out_.name(), GENERIC_READ, kShareAll, FILE_OPEN,
                       FILE_NON_DIRECTORY_FILE | FILE_NO_INTERMEDIATE_BUFFERING | FILE_SEQUENTIAL_ONLY, in)) {
            Fail("Cannot read back the copy", path, error);
        }
        char* const buffer = CopyBuffer();
        ContentHasher hasher;
        std::uint64_t done = 0;
        for (;;) {
            DWORD count = 0;
            if (!::ReadFile(in.get(), buffer, kChunkBytes, &count, nullptr)) {
                FailLast("Cannot read back the copy", path);
            }
            if (count == 0) {
                return hasher.digest();
            }
            hasher.add(buffer, count);
            done += count;
            if (progress && !progress(done)) {
                return std::nullopt;
            }
        }
    }

private:
    FolderHandle handle_;
    const WindowsFolder& folder_;
    Temporary out_;
    std::string name_;
    DWORD keptAttributes_;
    bool readOnly_;
    std::optional<ContentHash> hash_;
};

std::uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
}

// The file opened is the one the listing showed: the same number where the listing gave one, else the same
// size and modification time.
bool IsListedFile(const BY_HANDLE_FILE_INFORMATION& information, const FolderEntry& listed) {
    if (listed.fileId != 0) {
        return IdentityOf(information).inode == listed.fileId;
    }
    const FileTime modified = ToFileTime(information.ftLastWriteTime);
    return SizeOf(information) == listed.size && modified.seconds == listed.modified.seconds &&
           modified.nanoseconds == listed.modified.nanoseconds;
}

// Opens the source by its name in its open folder, literally and without following a link. A name that no
// longer leads to the file listed (replaced, or renamed over, since) is opened again once; then the copy is
// refused as a source that changed.
Handle OpenListedSource(const SourceItem& source, BY_HANDLE_FILE_INFORMATION& information) {
    const WindowsFolder& from = windowsFolder(source.folder);
    RequirePlainName(from.path(), source.name);
    for (int opening = 1;; ++opening) {
        Handle in;
        if (const DWORD error = OpenIn(from, source.name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_OPEN,
                                       FILE_OPEN_REPARSE_POINT | FILE_SEQUENTIAL_ONLY, in)) {
            Fail("Cannot open", source.path, error);
        }
        if (!::GetFileInformationByHandle(in.get(), &information)) {
            FailLast("Cannot read", source.path);
        }
        const bool file =
            (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
        if (source.listed == nullptr || !file || IsListedFile(information, *source.listed)) {
            return in;
        }
        if (opening == 2) {
            throw PlatformError("Cannot copy " + Quoted(source.path) +
                                ": it changed while it was copied, twice; it was not copied");
        }
    }
}

Handle OpenSourcePath(const std::string& source, BY_HANDLE_FILE_INFORMATION& information) {
    // FILE_FLAG_OPEN_REPARSE_POINT: a link swapped in for the file is opened itself and refused, never followed.
    Handle in(::CreateFileW(WidePath(source).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!in.valid()) {
        FailLast("Cannot open", source);
    }
    if (!::GetFileInformationByHandle(in.get(), &information)) {
        FailLast("Cannot read", source);
    }
    return in;
}

// Copies the open source in (information: what the system says of it) to a new temporary file in the
// folder and flushes it, hashing what it reads when hashed; null when progress asked to stop.
std::unique_ptr<WindowsStagedCopy> StageFrom(const Handle& in, const BY_HANDLE_FILE_INFORMATION& information,
                                             const std::string& source, const FolderHandle& handle,
                                             const std::string& name, const ByteProgress& progress, bool hashed) {
    const WindowsFolder& folder = windowsFolder(handle);
    RequirePlainName(folder.path(), name);
    const std::string destination = folder.pathOf(name);
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        throw PlatformError("Cannot copy " + Quoted(source) + ": it is a symbolic link, not a file");
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw PlatformError("Cannot copy " + Quoted(source) + ": it is a folder, not a file");
    }
    const std::uint64_t size = SizeOf(information);
    if (size > kFatMaxFileSize && folder.isFat()) {
        throw TooLargeForFat(source, size);
    }

    // Hidden and system bits of the source stay.
    const DWORD keptAttributes =
        information.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    auto staged = std::make_unique<WindowsStagedCopy>(handle, name, keptAttributes,
                                                      (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0);
    const HANDLE out = staged->file();

    if (size > kChunkBytes) {
        // Reserving the size first fails at once on a full drive instead of after most of the data; a file of
        // one chunk fails as soon with its one write.
        LARGE_INTEGER end{};
        end.QuadPart = static_cast<LONGLONG>(size);
        if (::SetFilePointerEx(out, end, nullptr, FILE_BEGIN) && !::SetEndOfFile(out)) {
            FailLast("Cannot write", destination);
        }
        LARGE_INTEGER start{};
        ::SetFilePointerEx(out, start, nullptr, FILE_BEGIN);
    }

    std::optional<ContentHasher> hasher;
    if (hashed) {
        hasher.emplace();
    }
    char* buffer = CopyBuffer();
    std::uint64_t done = 0;
    for (;;) {
        DWORD count = 0;
        if (!::ReadFile(in.get(), buffer, kChunkBytes, &count, nullptr)) {
            FailLast("Cannot read", source);
        }
        if (count == 0) {
            break;
        }
        if (hasher) {
            hasher->add(buffer, count);
        }
        if (const DWORD error = WriteAll(out, buffer, count)) {
            Fail("Cannot write", destination, error);
        }
        done += count;
        if (progress && !progress(done)) {
            return nullptr;
        }
    }
    // A source cut short while it was read is no copy of either version; the temporary goes with it.
    if (done < size) {
        throw PlatformError("Cannot copy " + Quoted(source) + ": it became shorter while it was copied");
    }
    SetWriteTime(out, information.ftLastWriteTime, destination);
    // On the device before it takes the name: a power cut or a pulled stick leaves the old file or the whole
    // new one, and a completed copy is one whose data is on the target. A file's own flush needs no rights.
    if (!::FlushFileBuffers(out)) {
        FailLast("Cannot write", destination);
    }
    if (hasher) {
        staged->setHash(hasher->digest());
    }
    return staged;
}

} // namespace

bool WindowsFileSystem::copyFile(const std::string& source, const FolderHandle& handle, const std::string& name,
                                 const ByteProgress& progress) {
    BY_HANDLE_FILE_INFORMATION information{};
    const Handle in = OpenSourcePath(source, information);
    const std::unique_ptr<WindowsStagedCopy> staged = StageFrom(in, information, source, handle, name, progress, false);
    if (!staged) {
        return false;
    }
    staged->place();
    return true;
}

// Placed at once, as copyFile places its copy: its data is on the device already.
StagedFile WindowsFileSystem::stageCopy(const SourceItem& source, const FolderHandle& handle, const std::string& name,
                                        const ByteProgress& progress) {
    BY_HANDLE_FILE_INFORMATION information{};
    const Handle in = OpenListedSource(source, information);
    const std::unique_ptr<WindowsStagedCopy> staged =
        StageFrom(in, information, source.path, handle, name, progress, false);
    if (!staged) {
        return nullptr;
    }
    staged->place();
    return std::make_unique<PlacedCopy>();
}

StagedFile WindowsFileSystem::stageHashedCopy(const SourceItem& source, const FolderHandle& handle,
                                              const std::string& name, const ByteProgress& progress) {
    BY_HANDLE_FILE_INFORMATION information{};
    const Handle in = OpenListedSource(source, information);
    return StageFrom(in, information, source.path, handle, name, progress, true);
}

} // namespace ossaline
