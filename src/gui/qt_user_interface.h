#pragma once

#include "gui/join_end_notice.h"
#include "platform/platform.h"

#include <QByteArray>
#include <QCursor>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <functional>
#include <optional>

namespace ossaline::gui {

// The user interface services of the platform, on Qt Widgets. Runs on the user interface thread.
class QtUserInterface : public UserInterface {
public:
    // longJoin: how long copying must have gone on for a box after it to be announced to a user who is
    // looking elsewhere.
    explicit QtUserInterface(std::chrono::milliseconds longJoin = JoinEndNotice::kLongJoin)
        : joinEndNotice_(longJoin) {}

    // Owner of the boxes and dialogs, and the window that skins apply to; set once the window exists.
    void setWindow(QWidget* window) { window_ = window; }
    // Told the cursor each time a pointer picture was loaded.
    void setPointerPictureHandler(std::function<void(const QCursor&)> handler) {
        pointerPictureHandler_ = std::move(handler);
    }
    const std::optional<QCursor>& pointerPicture() const { return pointerPicture_; }

    // Ends the process at once, saving nothing; a running copy is first cancelled, which takes a moment
    // and leaves no partial file behind.
    void endProcess();

    void showMessage(const std::string& title, const std::string& text, MessageIcon icon) override;
    // The details under "Show Details...", and "Save Report..." to write the whole report to a text file.
    void showMessageWithReport(const std::string& title, const std::string& text, MessageIcon icon,
                               const std::string& details, const std::function<std::string()>& wholeReport) override;
    void pumpEvents() override;
    std::string sizeText(std::uint64_t bytes, int decimals) override;
    std::string browseForFolder(const std::string& title, const std::string& initialFolder) override;
    void runWithProgress(const std::string& caption,
                         const std::function<void(const CopyProgressCallback&)>& work) override;
    void applySkin(const std::string& path) override;
    void loadPointerPicture(const std::string& path) override;

private:
    QPointer<QWidget> window_;
    std::atomic<bool>* runningCopyCancelled_ = nullptr;
    bool endAfterCopy_ = false;
    std::optional<QCursor> pointerPicture_;
    std::function<void(const QCursor&)> pointerPictureHandler_;
    JoinEndNotice joinEndNotice_;
};

// A cursor picture with its hotspot, read from the bytes of a Windows .cur file; nullopt when they
// are not one.
struct CursorPicture {
    QImage image;
    QPoint hotspot;
};
std::optional<CursorPicture> ReadCursorFile(const QByteArray& bytes);

// "1.5 MB" ("1,5 MB" in German): every size the window shows, in the user's language, in units of 1024 bytes.
QString HumanSize(std::uint64_t bytes, int decimals = 1);

// The folder the browse dialog opens in: the initial folder when it resolves (absolute, or a bare
// name under the home folder), else the home folder.
QString BrowseStartFolder(const QString& initialFolder);

} // namespace ossaline::gui
