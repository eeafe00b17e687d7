/*
 * Keeps the rows of a drive list and a 1-based current row, and carries ticks and selection across
 * a refresh by matching rows on their root text. Every call that takes a position checks it
 * against the row count first. clear, assign and removeAt drop the current row, because the same
 * position may no longer name the same drive.
 */
#include "drives/drive_list.h"

#include "platform/platform.h"

#include <algorithm>

namespace ossaline {

namespace {
void checkPosition(std::size_t position, std::size_t count) {
    // Position 0 fails too, since positions start at 1.
    if (position < 1 || position > count) {
        throw PlatformError("Invalid property value: list position " + std::to_string(position) + " is beyond the " +
                            std::to_string(count) + " rows of the list");
    }
}
} // namespace

DriveRow& DriveList::at(std::size_t position) {
    checkPosition(position, rows_.size());
    return rows_[position - 1];
}

const DriveRow& DriveList::at(std::size_t position) const {
    checkPosition(position, rows_.size());
    return rows_[position - 1];
}

void DriveList::clear() {
    rows_.clear();
    current_.reset();
}

void DriveList::assign(std::vector<DriveRow> rows) {
    rows_ = std::move(rows);
    current_.reset();
}

void DriveList::refresh(std::vector<DriveRow> rows) {
    std::optional<std::string> currentRoot;
    if (current_) {
        // Its root is remembered so that the current row is found again by drive, not by position.
        currentRoot = rows_[*current_ - 1].root;
    }
    std::optional<std::size_t> current;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        DriveRow& row = rows[i];
        const auto kept =
            std::find_if(rows_.begin(), rows_.end(), [&](const DriveRow& old) { return old.root == row.root; });
        // A drive absent before comes in unselected whatever its new row says, and it keeps the
        // tick it arrived with.
        row.selected = kept != rows_.end() && kept->selected;
        if (kept != rows_.end()) {
            row.ticked = kept->ticked;
        }
        // The current row follows its drive only while that row stays selected: with old rows [E:,
        // F:], F: current and selected, and new rows [F:], the current row becomes 1.
        if (currentRoot == row.root && row.selected) {
            current = i + 1;
        }
    }
    rows_ = std::move(rows);
    current_ = current;
}

DriveRow& DriveList::append(std::string root) {
    // Existing positions do not move, so the current row stays as it is.
    rows_.push_back(DriveRow{std::move(root), {}, {}, false, false});
    return rows_.back();
}

void DriveList::removeAt(std::size_t position) {
    checkPosition(position, rows_.size());
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(position - 1));
    // Dropped rather than shifted, even when the removed row came after the current one.
    current_.reset();
}

void DriveList::setCurrentRow(std::optional<std::size_t> position) {
    // An out-of-range position becomes no current row instead of throwing.
    if (position && (*position < 1 || *position > rows_.size())) {
        position.reset();
    }
    current_ = position;
}

std::vector<std::string> DriveList::tickedRoots() const {
    std::vector<std::string> roots;
    for (const auto& row : rows_) {
        if (row.ticked) {
            roots.push_back(row.root);
        }
    }
    return roots;
}

std::vector<std::string> DriveList::selectedRoots() const {
    std::vector<std::string> roots;
    for (const auto& row : rows_) {
        if (row.selected) {
            roots.push_back(row.root);
        }
    }
    return roots;
}

} // namespace ossaline
