#include "join/history_log.h"

#include "base/paths.h"
#include "base/text.h"

namespace ossaline {

std::string MakeHistoryLogPath(Environment& environment, PathFlavour flavour, const std::string& productName) {
    // A root-level fallback would not be writable for a normal user: use the platform's temporary folder.
    const auto temp = environment.variable("TEMP");
    const std::string folder = temp && !temp->empty() ? *temp : environment.temporaryFolder();
    return JoinPath(folder, StripNameChars(DropLastWord(productName, "Software")) + ".txt", flavour);
}

std::string HistoryRecord(const std::string& sourceRoot, const std::string& destination, const std::string& when) {
    // A mount point may hold a line break: quoted, so one copy is always one line and no line can be forged.
    return QuoteControlCharacters(sourceRoot) + " was copied to " + QuoteControlCharacters(destination) + " at " + when;
}

void AddToHistory(FileSystem& files, const std::string& logPath, const std::string& line) {
    files.appendToFile(logPath, line + "\r\n");
}

} // namespace ossaline
