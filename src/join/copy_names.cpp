/*
 * Gathers the names going into one destination folder and chooses which of each group the target
 * does not tell apart stays. NamesGoingInto lists the folder's items first, each with its joined
 * source path, then the child folders with their own sources. Survivors keeps the byte-order first
 * name per name key, and ClashText words the failure for the others.
 */
#include "join/copy_names.h"

#include "base/paths.h"
#include "base/text.h"

#include <algorithm>

namespace ossaline {

Named NamesGoingInto(const SourceTree& tree, const std::vector<std::size_t>& children,
                     const std::vector<FolderEntry>& items, const std::string& source, PathFlavour flavour) {
    Named named;
    for (const FolderEntry& item : items) {
        named.emplace_back(item.name, JoinPath(source, item.name, flavour));
    }
    for (std::size_t index : children) {
        named.emplace_back(tree.folders[index].name, tree.folders[index].source);
    }
    return named;
}

FirstByKey Survivors(FileSystem& files, const FolderHandle& folder, const Named& named) {
    std::vector<std::string> sorted;
    for (const auto& [name, source] : named) {
        sorted.push_back(name);
    }
    std::sort(sorted.begin(), sorted.end());
    FirstByKey firstByKey;
    for (const std::string& name : sorted) {
        // emplace leaves an existing key alone, so the first sorted name wins: "Photos" sorts
        // before "photos", so where nameKey gives both the same key, "Photos" stays.
        firstByKey.emplace(files.nameKey(folder, name), name);
    }
    return firstByKey;
}

std::string ClashText(const std::string& source, const std::string& name, const std::string& kept,
                      const FolderHandle& folder) {
    return Quoted(name) + " and " + Quoted(kept) + " differ only in case, which the file system of " +
           Quoted(folder->path()) + " does not tell apart; " + Quoted(source) + " was not copied";
}

} // namespace ossaline
