/*
 * Each FileSystem call, whether by path, by folder handle or by source item, goes unchanged to one
 * inner FileSystem, and its result comes back unchanged. The inner one is either a HostFileSystem
 * this object creates and owns, or one the caller passes in and keeps alive. Apart from that
 * reference, nothing is stored. A derived class only changes the calls it overrides, and every
 * other call keeps the inner backend's behaviour.
 */
#pragma once

// A FileSystem that hands every call to another one, by default the host's real files. Tests derive from it and
// override the calls they put a fault, a hook or a count in, so the same fault runs over whichever backend the
// build has.

#include "support/host_file_system.h"

#include <memory>

namespace ossaline::testing {

class FileSystemDecorator : public FileSystem {
public:
    // Members are initialised in the order they are declared, not the order written here. Because
    // owned_ is declared before inner_, it already holds the HostFileSystem when inner_ binds to
    // *owned_. Swapping the two declarations would bind inner_ through an empty pointer.
    FileSystemDecorator()
        : owned_(std::make_unique<HostFileSystem>())
        , inner_(*owned_) {}
    // The caller keeps ownership and must keep inner alive longer than this decorator. In this
    // case owned_ stays empty.
    explicit FileSystemDecorator(FileSystem& inner)
        : inner_(inner) {}

    // Each override forwards its arguments as given, so the inner backend's return values and
    // exceptions reach the caller unchanged.
    bool fileFound(const std::string& path) noexcept override { return inner_.fileFound(path); }
    bool folderExists(const std::string& path) noexcept override { return inner_.folderExists(path); }
    std::vector<std::string> listFiles(const std::string& folder) override { return inner_.listFiles(folder); }
    bool isExistingFile(const std::string& path) noexcept override { return inner_.isExistingFile(path); }
    void appendToFile(const std::string& path, const std::string& bytes) override { inner_.appendToFile(path, bytes); }
    std::string readTextFile(const std::string& path) override { return inner_.readTextFile(path); }
    bool isReadOnly(const std::string& path) noexcept override { return inner_.isReadOnly(path); }
    std::vector<FolderEntry> listFolder(const std::string& path) override { return inner_.listFolder(path); }
    std::optional<FolderIdentity> folderIdentity(const std::string& path) noexcept override {
        return inner_.folderIdentity(path);
    }
    bool servedInUserSpace(const std::string& path) noexcept override { return inner_.servedInUserSpace(path); }

    FolderHandle openFolder(const std::string& path) override { return inner_.openFolder(path); }
    FolderHandle openSubfolder(const FolderHandle& parent, const std::string& name, bool create) override {
        return inner_.openSubfolder(parent, name, create);
    }
    bool isStillInPlace(const FolderHandle& folder) noexcept override { return inner_.isStillInPlace(folder); }
    // listFolder and folderIdentity each come in a path overload and a handle overload. In C++, a
    // derived class that overrides only one of them hides the other from lookup through the
    // derived type unless it adds a using-declaration.
    std::vector<FolderEntry> listFolder(const FolderHandle& folder) override { return inner_.listFolder(folder); }
    std::optional<FileStamp> existingFile(const FolderHandle& folder, const std::string& name) noexcept override {
        return inner_.existingFile(folder, name);
    }
    TimeResolution timeResolution(const FolderHandle& folder) noexcept override {
        return inner_.timeResolution(folder);
    }
    std::optional<FolderIdentity> folderIdentity(const FolderHandle& folder) noexcept override {
        return inner_.folderIdentity(folder);
    }
    std::string nameKey(const FolderHandle& folder, const std::string& name) override {
        return inner_.nameKey(folder, name);
    }
    void removeLeftover(const FolderHandle& folder, const std::string& name) override {
        inner_.removeLeftover(folder, name);
    }
    bool copyFile(const std::string& source, const FolderHandle& folder, const std::string& name,
                  const ByteProgress& progress) override {
        return inner_.copyFile(source, folder, name, progress);
    }
    void copySymlink(const std::string& source, const FolderHandle& folder, const std::string& name) override {
        inner_.copySymlink(source, folder, name);
    }
    bool linkFile(const FolderHandle& existingFolder, const std::string& existingName, const FolderHandle& folder,
                  const std::string& name) override {
        return inner_.linkFile(existingFolder, existingName, folder, name);
    }
    void copyFolderTime(const std::string& source, const FolderHandle& folder) override {
        inner_.copyFolderTime(source, folder);
    }
    void flushVolume(const FolderHandle& folder) override { inner_.flushVolume(folder); }

    std::vector<FolderEntry> listSource(const FolderHandle& folder) override { return inner_.listSource(folder); }
    // The listing is taken by value and moved on, so the vector is passed along without being
    // copied again.
    std::vector<FolderEntry> completeListing(const FolderHandle& folder, std::vector<FolderEntry> listed) override {
        return inner_.completeListing(folder, std::move(listed));
    }
    StagedFile stageCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                         const ByteProgress& progress) override {
        return inner_.stageCopy(source, folder, name, progress);
    }
    StagedFile stageHashedCopy(const SourceItem& source, const FolderHandle& folder, const std::string& name,
                               const ByteProgress& progress) override {
        return inner_.stageHashedCopy(source, folder, name, progress);
    }
    void makeDurable(const FolderHandle& folder) override { inner_.makeDurable(folder); }
    void copyLink(const SourceItem& source, const FolderHandle& folder, const std::string& name) override {
        inner_.copyLink(source, folder, name);
    }
    void keepFolderTime(const FolderHandle& source, const FolderHandle& folder) override {
        inner_.keepFolderTime(source, folder);
    }
    std::optional<FileTime> folderTime(const FolderHandle& folder) noexcept override {
        return inner_.folderTime(folder);
    }
    bool keepsHoles(const FolderHandle& folder) noexcept override { return inner_.keepsHoles(folder); }

private:
    // Holds the HostFileSystem made by the default constructor and stays null when an inner
    // FileSystem is passed in. Declared first so that it is initialised before inner_.
    std::unique_ptr<FileSystem> owned_;
    // Every call goes through this reference. It is never reseated, so one decorator always wraps
    // the same backend.
    FileSystem& inner_;
};

} // namespace ossaline::testing
