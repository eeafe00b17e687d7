#include "join/copy_names.h"

#include "join/copy_text.h"

#include <algorithm>

namespace ossaline {

Named NamesGoingInto(const SourceTree& tree, const std::vector<std::size_t>& children, const ScannedFolder* folder,
                     char separator) {
    Named named;
    if (folder) {
        for (const FolderEntry& item : folder->items) {
            named.emplace_back(item.name, JoinBelow(folder->source, item.name, separator));
        }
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
        firstByKey.emplace(files.nameKey(folder, name), name);
    }
    return firstByKey;
}

std::string ClashText(const std::string& source, const std::string& name, const std::string& kept,
                      const FolderHandle& folder) {
    return QuotedPath(name) + " and " + QuotedPath(kept) + " differ only in case, which the file system of " +
           QuotedPath(folder->path()) + " does not tell apart; " + QuotedPath(source) + " was not copied";
}

} // namespace ossaline
