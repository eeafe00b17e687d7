#include "join/item_plan.h"

#include "join/copy_supervisor.h"
#include "join/file_copy.h"
#include "join/link_groups.h"
#include "join/source_lookahead.h"
#include "join/stamp_asker.h"

#include <algorithm>
#include <memory>

namespace ossaline {

namespace {

// Entries of the source and the destination kept for the transfer, at most: a few MiB, however many files a copy
// rewrites.
constexpr std::size_t kFilesKept = 1u << 15;
// Threads asking about a destination's files beside the look's own, where its volume is served in user space.
constexpr unsigned kAskerHelpers = 3;
// Looks kept with their folders open, at most: two descriptors each.
constexpr std::size_t kLooksOpen = 128;

} // namespace

bool LeftInPlace(const CopyOptions& options, const FolderEntry& item, const FileStamp& existing,
                 TimeResolution resolution, bool replacesEarlier) {
    return options.overwrite && options.quickCheck && !replacesEarlier &&
           SameFile({item.size, item.modified}, existing, resolution);
}

bool FolderTimeKept(FileSystem& files, const FolderHandle& source, const FolderHandle& folder,
                    TimeResolution resolution) {
    const std::optional<FileTime> from = files.folderTime(source);
    const std::optional<FileTime> to = files.folderTime(folder);
    return from && to && SameFile({0, *from}, {0, *to}, resolution);
}

void ItemPlan::foresee(const PlannedFiles& earlier, CopyPlan& plan, const FolderHandle& parent) {
    earlier_ = &earlier;
    plan_ = &plan;
    parent_ = parent;
}

std::vector<RoomNeeded> ItemPlan::lookAtDestination(const std::vector<unsigned>& workers) {
    std::vector<RoomNeeded> rooms;
    for (unsigned filesAtOnce : workers) {
        rooms.emplace_back(filesAtOnce, copy_.options.allocationUnit);
    }
    // A destination not made yet tells names apart as the folder it is made in does.
    const FolderHandle& keys = copy_.destination ? copy_.destination : parent_;
    keepsHoles_ = keys && copy_.files.keepsHoles(keys);
    std::unique_ptr<StampAsker> asker;
    if (keys && copy_.files.servedInUserSpace(keys->path())) {
        asker = std::make_unique<StampAsker>(copy_.files, kAskerHelpers);
        asker_ = asker.get();
    }
    // Asked first where the copy writes anyway: telling whether the volume folds case may make a name in the folder
    // asked, which must not be one found in place (its time would change).
    try {
        if (keys) {
            copy_.files.nameKey(keys, "");
        }
    } catch (const std::exception&) {
        // The copy meets the same failure and says it.
    }
    noteClashes(keys, NamesGoingInto(tree_, tree_.tops, {}, "", copy_.flavour));
    std::uint64_t entries = 0;
    {
        SourceLookahead ahead(copy_.files, tree_, copy_.stop);
        ahead_ = &ahead;
        for (std::size_t index : tree_.tops) {
            entries += lookAt(index, copy_.destination, keys, "", rooms)
                           ? RoomNeeded::EntryBytes(tree_.folders[index].name)
                           : 0;
        }
        ahead_ = nullptr;
    }
    asker_ = nullptr;
    // The destination itself: there, or made by the join before the copy.
    for (RoomNeeded& room : rooms) {
        room.addFolder(!copy_.destination, entries);
    }
    return rooms;
}

// parent: where the folder goes, or null where that does not exist yet (everything below it is new).
// below: the folder's path under the destination, as PlannedFiles writes it.
// keys: the nearest folder of the destination that exists, on the volume that tells the names apart.
// Answers whether the copy makes the folder.
bool ItemPlan::lookAt(std::size_t index, const FolderHandle& parent, const FolderHandle& keys, const std::string& below,
                      std::vector<RoomNeeded>& rooms) {
    if (copy_.stop) {
        return false;
    }
    FileSystem& files = copy_.files;
    const ScannedFolder& folder = tree_.folders[index];
    SourceLookahead::Listed listed = ahead_->next(index);
    if (listed.failed) {
        // The copy meets the same failure and says it; nothing below it is copied.
        return false;
    }
    const FolderHandle source = std::move(listed.folder);
    std::vector<FolderEntry> items = std::move(listed.items);
    countSizes(index, items);
    const std::string path = below + folder.name + "/";
    FolderHandle here;
    if (parent) {
        try {
            here = files.openSubfolder(parent, folder.name, false);
        } catch (const std::exception&) {
            // Missing, or not a folder: the copy makes it or says why it cannot.
        }
    }
    const bool made = !here && !madeEarlier(path);
    std::uint64_t entries = 0; // of the names new in the folder
    std::uint64_t written = 0; // files written into it
    const FolderHandle& keysHere = here ? here : keys;
    if (plan_) {
        noteClashes(keysHere, NamesGoingInto(tree_, folder.children, items, folder.source, copy_.flavour));
    }
    const TimeResolution resolution = here ? files.timeResolution(here) : TimeResolution::Fine;
    const bool leaves = plan_ && copy_.options.notePaths;
    // Nothing to write here: every item a file left in place, the folder's time kept.
    bool inPlace = here && FolderTimeKept(files, source, here, resolution);
    std::vector<FoundFile> found;
    std::vector<std::optional<FileStamp>> asked; // the files' stamps at the destination, asked all at once
    std::size_t filesAsked = 0;
    if (asker_ && here) {
        std::vector<std::string> names;
        for (const FolderEntry& item : items) {
            if (item.kind == EntryKind::File) {
                names.push_back(item.name);
            }
        }
        asked = asker_->ask(here, names);
    }
    for (const FolderEntry& item : items) {
        if (item.kind != EntryKind::File) {
            inPlace = false;
            if (plan_ && item.kind == EntryKind::Special) {
                const std::string special = copy_.join(folder.source, item.name);
                copy_.fail(special, SpecialFileText(special));
            }
            entries += here ? 0 : RoomNeeded::EntryBytes(item.name);
            continue;
        }
        const std::string file = path + item.name;
        // What an earlier source of this run wrote is replaced: the quick check compares only with what was there
        // before the run.
        const bool replacesEarlier = writtenEarlier(file);
        const std::optional<FileStamp> existing =
            existingAt(here, file, item.name, found, filesAsked < asked.size() ? &asked[filesAsked] : nullptr);
        ++filesAsked;
        // A sparse file keeps its holes where the volume can hold them: only its data takes room.
        const std::uint64_t takes = keepsHoles_ && item.allocated ? *item.allocated : item.size;
        Decision decision = Decision::Copy;
        inPlace = inPlace && copy_.options.overwrite; // without it, a file there is listed
        if (!existing) {
            for (RoomNeeded& room : rooms) {
                room.addNew(takes);
            }
            // Written under a temporary name, then renamed: a volume may keep the longer name's entries.
            entries += std::max(RoomNeeded::EntryBytes(item.name), RoomNeeded::EntryBytes(TemporaryName(0)));
        } else if (!copy_.options.overwrite) {
            continue; // left as it is
        } else if (LeftInPlace(copy_.options, item, *existing, resolution, replacesEarlier)) {
            decision = Decision::Unchanged;
        } else {
            for (RoomNeeded& room : rooms) {
                room.addReplacing(takes, existing->size);
            }
            decision = replacesEarlier ? Decision::ReplacesEarlier : Decision::Copy;
        }
        count(copy_.join(folder.source, item.name), decision);
        inPlace = inPlace && decision == Decision::Unchanged;
        written += decision == Decision::Unchanged ? 0 : 1;
        filesToWrite_ += decision == Decision::Unchanged ? 0 : 1;
        if (leaves) {
            plan_->leaves[file] = {{item.size, item.modified}, decision != Decision::Unchanged};
        }
    }
    inPlace = inPlace && namesApart(here, folder, items);
    if (!here) {
        // Nothing there to ask about again; the transfer lists the source as it comes to it.
        items = {};
    }
    for (std::size_t child : folder.children) {
        entries += lookAt(child, here, keysHere, path, rooms) ? RoomNeeded::EntryBytes(tree_.folders[child].name) : 0;
        inPlace = inPlace && tree_.folders[child].inPlace;
    }
    tree_.folders[index].inPlace = inPlace;
    if (here) {
        keepLook(index, {std::move(items), std::move(found), source, here});
    }
    for (RoomNeeded& room : rooms) {
        room.addFolder(made, entries, written);
    }
    return made;
}

// The look at a folder the transfer enters, kept for it while the budget lasts.
void ItemPlan::keepLook(std::size_t index, FolderLook look) {
    ScannedFolder& folder = tree_.folders[index];
    const std::size_t size = look.items.size() + look.found.size();
    if (folder.inPlace || kept_ + size > kFilesKept) {
        return;
    }
    kept_ += size;
    std::sort(look.found.begin(), look.found.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
    if (keptOpen_ < kLooksOpen) {
        ++keptOpen_;
    } else {
        look.source = nullptr;
        look.destination = nullptr;
    }
    folder.look = std::make_unique<FolderLook>(std::move(look));
}

// What the scan left to count: the bytes of the folder's files and the names of hard-linked ones.
void ItemPlan::countSizes(std::size_t index, const std::vector<FolderEntry>& items) {
    std::uint64_t bytes = 0;
    for (const FolderEntry& item : items) {
        links_.count(item);
        bytes += item.kind == EntryKind::File ? item.size : 0;
    }
    tree_.folders[index].bytes = bytes;
    const std::lock_guard lock(copy_.mutex);
    copy_.progress.bytesTotal += bytes;
    copy_.tellIfDue();
}

// No two names going into the folder that the target does not tell apart: the transfer would list one of them.
bool ItemPlan::namesApart(const FolderHandle& here, const ScannedFolder& folder,
                          const std::vector<FolderEntry>& items) {
    try {
        return Survivors(copy_.files, here, NamesGoingInto(tree_, folder.children, items, folder.source, copy_.flavour))
                   .size() == items.size() + folder.children.size();
    } catch (const std::exception&) {
        return false;
    }
}

// While foreseeing: the names the copy would list because the target does not tell them apart from another (see
// the transfer) or does not accept them at all. Unknown without a folder of the target to ask.
void ItemPlan::noteClashes(const FolderHandle& keys, const Named& named) {
    if (!plan_ || !keys) {
        return;
    }
    FileSystem& files = copy_.files;
    try {
        FirstByKey firstByKey = Survivors(files, keys, named);
        // A volume that folds case is of the FAT family (or NTFS): it refuses these in any name.
        const bool fatNames = files.nameKey(keys, "a") == files.nameKey(keys, "A");
        for (const auto& [name, source] : named) {
            if (fatNames && name.find_first_of("\\:*?\"<>|") != std::string::npos) {
                copy_.fail(source, "The target's file system does not accept the name " + Quoted(name) +
                                       " (FAT and exFAT drives refuse \\ : * ? \" < > |); " + Quoted(source) +
                                       " was not copied");
                clashing_.insert(source);
                ++plan_->files.refusedName;
            } else if (const std::string& kept = firstByKey[files.nameKey(keys, name)]; kept != name) {
                copy_.fail(source, ClashText(source, name, kept, keys));
                clashing_.insert(source);
                ++plan_->files.clash;
            }
        }
    } catch (const std::exception&) {
        // The copy meets the same failure and says it.
    }
}

// While foreseeing: what the copy does with the file at source (a name that clashes or is refused is counted as
// such).
void ItemPlan::count(const std::string& source, Decision decision) {
    if (!plan_ || clashing_.count(source)) {
        return;
    }
    switch (decision) {
    case Decision::Copy:
        ++plan_->files.copy;
        break;
    case Decision::Unchanged:
        ++plan_->files.unchanged;
        break;
    case Decision::ReplacesEarlier:
        ++plan_->files.replacesEarlier;
        break;
    }
}

// A folder an earlier planned copy makes: one it leaves files in.
bool ItemPlan::madeEarlier(const std::string& path) const {
    if (!earlier_) {
        return false;
    }
    const auto after = earlier_->lower_bound(path);
    return after != earlier_->end() && after->first.compare(0, path.size(), path) == 0;
}

// An earlier copy of this run writes the file (planned), or wrote it or set out to.
bool ItemPlan::writtenEarlier(const std::string& file) const {
    if (const PlannedFile* planned = plannedEarlier(file); planned && planned->written) {
        return true;
    }
    return copy_.options.earlier && copy_.options.earlier->written(file);
}

const PlannedFile* ItemPlan::plannedEarlier(const std::string& file) const {
    if (!earlier_) {
        return nullptr;
    }
    const auto found = earlier_->find(file);
    return found != earlier_->end() ? &found->second : nullptr;
}

// The file a copy would find at the destination: the one an earlier planned copy writes there, else the one there
// (which an earlier copy wrote or found in place, if any did), added to found. asked: what the asker found, where it
// was asked.
std::optional<FileStamp> ItemPlan::existingAt(const FolderHandle& here, const std::string& file,
                                              const std::string& name, std::vector<FoundFile>& found,
                                              const std::optional<FileStamp>* asked) {
    if (const PlannedFile* planned = plannedEarlier(file); planned && planned->written) {
        return planned->stamp;
    }
    std::optional<FileStamp> there = asked ? *asked : here ? copy_.files.existingFile(here, name) : std::nullopt;
    if (there) {
        found.push_back({name, *there});
    }
    return there;
}

} // namespace ossaline
