#include "join/source_scan.h"

#include "join/copy_supervisor.h"

#include <algorithm>
#include <stdexcept>

namespace ossaline {

namespace {

// Folders the scan keeps open for the plan's look, at most: one descriptor each.
constexpr std::size_t kFoldersKeptOpen = 256;
// Items whose listing the scan keeps for the plan's look, at most: about 2 MiB.
constexpr std::size_t kItemsKeptListed = 16384;

// File-system housekeeping at a drive's root, not the user's folders: never copied.
bool isHousekeepingFolder(const std::string& name) {
    const auto sameLetters = [&](const std::string& upper) {
        return std::equal(name.begin(), name.end(), upper.begin(), upper.end(), [](char a, char b) {
            return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
        });
    };
    return name == "lost+found" || sameLetters("SYSTEM VOLUME INFORMATION") || sameLetters("$RECYCLE.BIN");
}

class Scan {
public:
    Scan(CopySupervisor& copy, SourceTree& tree)
        : copy_(copy)
        , files_(copy.files)
        , tree_(tree) {}

    void run(const std::string& sourceRoot) {
        if (copy_.destination) {
            destinationIdentity_ = files_.folderIdentity(copy_.destination);
        }
        {
            const std::lock_guard lock(copy_.mutex);
            copy_.progress.counting = true;
        }
        try {
            tree_.root = files_.openFolder(sourceRoot);
            const std::vector<FolderEntry> entries = files_.listSource(tree_.root);
            std::vector<FolderIdentity> ancestors;
            if (auto rootIdentity = files_.folderIdentity(tree_.root)) {
                ancestors.push_back(*rootIdentity);
            }
            for (const FolderEntry& entry : entries) {
                if (copy_.stop) {
                    break;
                }
                if (entry.kind == EntryKind::Folder && !isHousekeepingFolder(entry.name)) {
                    if (auto index = scanFolder(tree_.root, sourceRoot, entry.name, ancestors)) {
                        tree_.tops.push_back(*index);
                    }
                }
            }
        } catch (const std::exception& error) {
            copy_.fail(sourceRoot, error.what());
        }
    }

private:
    // parent: the open source folder the folder lies in, parentSource its path.
    std::optional<std::size_t> scanFolder(const FolderHandle& parent, const std::string& parentSource,
                                          const std::string& name, std::vector<FolderIdentity>& ancestors) {
        const std::string source = copy_.join(parentSource, name);
        FolderHandle here;
        try {
            here = files_.openSubfolder(parent, name, false);
        } catch (const std::exception& error) {
            copy_.fail(source, error.what());
            return std::nullopt;
        }
        const std::optional<FolderIdentity> identity = files_.folderIdentity(here);
        // A source drive that is also the target: the destination folder is not copied into itself.
        if (identity && destinationIdentity_ && *identity == *destinationIdentity_) {
            return std::nullopt;
        }
        if (identity && std::find(ancestors.begin(), ancestors.end(), *identity) != ancestors.end()) {
            copy_.fail(source, "Folder " + Quoted(source) + " contains itself (through a mount) and was skipped");
            return std::nullopt;
        }
        std::vector<FolderEntry> entries;
        try {
            entries = files_.listFolder(here);
        } catch (const std::exception& error) {
            copy_.fail(source, error.what());
            return std::nullopt;
        }

        std::vector<ScannedFolder>& folders = tree_.folders;
        const std::size_t index = folders.size();
        folders.push_back({name, source, identity, {}, 0, 0, false, false, nullptr, nullptr, std::nullopt});
        std::vector<std::string> subfolders;
        // Only while the budget lasts: past it, every folder is listed again when the plan comes to it.
        const bool keepListing = listedKept_ < kItemsKeptListed;
        std::vector<FolderEntry> items;
        for (FolderEntry& entry : entries) {
            if (entry.kind == EntryKind::Folder) {
                subfolders.push_back(std::move(entry.name));
                continue;
            }
            // A temporary file of an interrupted copy onto this drive: never a finished file, so not copied.
            if (IsTemporaryName(entry.name) && entry.kind != EntryKind::Special) {
                const std::string path = copy_.join(source, entry.name);
                copy_.fail(path, Quoted(path) + " is a temporary file left by an interrupted copy onto this "
                                                "drive; it was not copied");
                continue;
            }
            folders[index].items += 1;
            if (keepListing) {
                items.push_back(std::move(entry));
            }
        }
        // What is not kept goes before the scan goes down into the subfolders.
        entries = {};
        if (keepListing && listedKept_ + items.size() <= kItemsKeptListed) {
            listedKept_ += items.size();
            folders[index].listed = std::move(items);
        }
        items = {};
        if (opened_ < kFoldersKeptOpen) {
            ++opened_;
            folders[index].opened = here;
        }
        {
            const std::lock_guard lock(copy_.mutex);
            copy_.progress.filesTotal += folders[index].items;
            // A large tree takes a while to count: show it growing, and let a cancel stop the count.
            if (!copy_.tellIfDue()) {
                return index;
            }
        }

        if (identity) {
            ancestors.push_back(*identity);
        }
        for (const std::string& subfolder : subfolders) {
            if (copy_.stop) {
                break;
            }
            if (auto child = scanFolder(here, source, subfolder, ancestors)) {
                tree_.folders[index].children.push_back(*child);
            }
        }
        if (identity) {
            ancestors.pop_back();
        }
        return index;
    }

    CopySupervisor& copy_;
    FileSystem& files_;
    SourceTree& tree_;
    std::optional<FolderIdentity> destinationIdentity_;
    std::size_t opened_ = 0;     // folders kept open
    std::size_t listedKept_ = 0; // items whose listing is kept
};

} // namespace

FolderHandle ReopenScanned(FileSystem& files, const ScannedFolder& folder, const FolderHandle& sourceParent) {
    FolderHandle handle = files.openSubfolder(sourceParent, folder.name, false);
    if (folder.identity && files.folderIdentity(handle) != folder.identity) {
        throw std::runtime_error("The folder " + Quoted(folder.source) +
                                 " was replaced by another while it was copied; it was not copied");
    }
    return handle;
}

namespace {

std::vector<FolderEntry> itemsAmong(std::vector<FolderEntry> entries) {
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const FolderEntry& entry) {
                                     return entry.kind == EntryKind::Folder ||
                                            (IsTemporaryName(entry.name) && entry.kind != EntryKind::Special);
                                 }),
                  entries.end());
    return entries;
}

} // namespace

std::vector<FolderEntry> ListItems(FileSystem& files, const FolderHandle& folder) {
    return itemsAmong(files.listSource(folder));
}

std::vector<FolderEntry> ListItems(FileSystem& files, const FolderHandle& folder, std::vector<FolderEntry> listed) {
    // A name listed as a file may be a folder by now.
    return itemsAmong(files.completeListing(folder, std::move(listed)));
}

SourceTree ScanSource(CopySupervisor& copy, const std::string& sourceRoot) {
    SourceTree tree;
    Scan(copy, tree).run(sourceRoot);
    return tree;
}

} // namespace ossaline
