#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ossaline {

inline constexpr const char* kNotResponding = "Not responding";

struct DriveRow {
    std::string root;   // the row's own text, column 1
    std::string label;  // column "Drive Label"
    std::string status; // column "Status": empty, or kNotResponding
    bool ticked = false;
    bool selected = false;
};

// The rows of a drive list control (ListView1, ListView2): a report-style list with tick boxes. Positions are 1-based,
// as the handlers address rows.
class DriveList {
public:
    std::size_t count() const { return rows_.size(); }
    const std::vector<DriveRow>& rows() const { return rows_; }

    // Throws PlatformError when the position lies beyond the list (it may have shrunk during a yield).
    DriveRow& at(std::size_t position);
    const DriveRow& at(std::size_t position) const;

    void clear();
    // Replaces every row; no row is current afterwards.
    void assign(std::vector<DriveRow> rows);
    // Replaces every row, keeping the tick and selection of each drive that stays and the current row
    // while its drive stays; new drives keep the tick they come with, unselected.
    void refresh(std::vector<DriveRow> rows);
    DriveRow& append(std::string root);
    void removeAt(std::size_t position);

    // The selected row that the user selected last; nullopt when none.
    std::optional<std::size_t> currentRow() const { return current_; }
    void setCurrentRow(std::optional<std::size_t> position);

    std::vector<std::string> tickedRoots() const;
    std::vector<std::string> selectedRoots() const;

private:
    std::vector<DriveRow> rows_;
    std::optional<std::size_t> current_;
};

} // namespace ossaline
