#include "gui/qt_user_interface.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtEndian>

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace ossaline::gui {

namespace {

QString toQt(const std::string& text) {
    return QString::fromStdString(text);
}

// The report box joins its lines with bare carriage returns, which a Qt label does not break on.
QString lineBreaksOf(const std::string& text) {
    QString result = toQt(text);
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

QString DurationText(double seconds) {
    if (seconds < 60) {
        return QStringLiteral("%1 s").arg(static_cast<int>(seconds + 0.5));
    }
    if (seconds < 3600) {
        return QStringLiteral("%1 min").arg(static_cast<int>(seconds / 60 + 0.5));
    }
    return QStringLiteral("%1 h %2 min").arg(static_cast<int>(seconds / 3600)).arg(static_cast<int>(seconds / 60) % 60);
}

// Cancelling (button, Escape or the window's close button) asks the work to stop; the dialog stays
// until the work has returned.
class ProgressDialog : public QDialog {
public:
    ProgressDialog(QWidget* parent, const QString& caption, std::atomic<bool>& cancelled)
        : QDialog(parent)
        , cancelled_(cancelled) {
        setWindowTitle(caption);
        setWindowModality(Qt::WindowModal);
        setMinimumWidth(460);
        auto* layout = new QVBoxLayout(this);
        auto* captionLabel = new QLabel(caption, this);
        QFont bold = captionLabel->font();
        bold.setBold(true);
        captionLabel->setFont(bold);
        layout->addWidget(captionLabel);
        bar_ = new QProgressBar(this);
        bar_->setRange(0, 1000);
        layout->addWidget(bar_);
        counts_ = new QLabel(this);
        layout->addWidget(counts_);
        rate_ = new QLabel(this);
        layout->addWidget(rate_);
        file_ = new QLabel(this);
        file_->setTextFormat(Qt::PlainText);
        file_->setWordWrap(true);
        layout->addWidget(file_);
        cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
        layout->addWidget(cancel_, 0, Qt::AlignRight);
        connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    }

    void show(const CopyProgress& progress, double elapsedSeconds) {
        if (progress.counting) {
            bar_->setRange(0, 0); // busy: the totals are not known yet
            counts_->setText(QStringLiteral("Counting: %1 files, %2 so far")
                                 .arg(progress.filesTotal)
                                 .arg(HumanSize(progress.bytesTotal)));
            return;
        }
        bar_->setRange(0, 1000);
        const double done = static_cast<double>(progress.bytesDone);
        const double total = static_cast<double>(progress.bytesTotal);
        bar_->setValue(progress.bytesTotal == 0 ? 0 : static_cast<int>(1000 * done / total));
        counts_->setText(QStringLiteral("%1 of %2 files, %3 of %4")
                             .arg(progress.filesDone)
                             .arg(progress.filesTotal)
                             .arg(HumanSize(progress.bytesDone), HumanSize(progress.bytesTotal)));
        if (elapsedSeconds > 0.5 && done > 0) {
            const double speed = done / elapsedSeconds;
            rate_->setText(QStringLiteral("%1/s, about %2 left")
                               .arg(HumanSize(static_cast<std::uint64_t>(speed)),
                                    DurationText(total > done ? (total - done) / speed : 0)));
        }
        file_->setText(toQt(progress.currentFile));
    }

    void reject() override {
        cancelled_ = true;
        cancel_->setEnabled(false);
        cancel_->setText(QStringLiteral("Cancelling..."));
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        reject();
    }

private:
    std::atomic<bool>& cancelled_;
    QProgressBar* bar_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* rate_ = nullptr;
    QLabel* file_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace

QString HumanSize(std::uint64_t bytes) {
    static const char* const units[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    if (unit == 0) {
        return QStringLiteral("%1 %2").arg(bytes).arg(QLatin1String(units[0]));
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QString BrowseStartFolder(const QString& initialFolder) {
    const QDir home = QDir::home();
    if (!initialFolder.isEmpty()) {
        if (QDir::isAbsolutePath(initialFolder) && QDir(initialFolder).exists()) {
            return initialFolder;
        }
        if (QDir::isRelativePath(initialFolder) && home.exists(initialFolder)) {
            return home.filePath(initialFolder);
        }
    }
    return home.path();
}

std::optional<CursorPicture> ReadCursorFile(const QByteArray& bytes) {
    // Directory: reserved 0, type 2 (cursor), image count; then 16-byte entries whose bytes 4-7 hold
    // the hotspot where an icon keeps its planes and bit count.
    if (bytes.size() < 6 + 16) {
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    if (qFromLittleEndian<quint16>(data) != 0 || qFromLittleEndian<quint16>(data + 2) != 2 ||
        qFromLittleEndian<quint16>(data + 4) == 0) {
        return std::nullopt;
    }
    const QImage image = QImage::fromData(bytes, "CUR");
    if (image.isNull()) {
        return std::nullopt;
    }
    const QPoint hotspot(qFromLittleEndian<quint16>(data + 6 + 4), qFromLittleEndian<quint16>(data + 6 + 6));
    return CursorPicture{image, hotspot};
}

void QtUserInterface::showMessage(const std::string& title, const std::string& text, MessageIcon icon) {
    QMessageBox box(window_);
    box.setIcon(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon);
    box.setWindowTitle(toQt(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(lineBreaksOf(text));
    box.setStandardButtons(QMessageBox::Ok);
    joinEndNotice_.boxShowing(window_, box.windowTitle(), box.text());
    box.exec();
}

void QtUserInterface::pumpEvents() {
    QCoreApplication::processEvents();
}

std::string QtUserInterface::browseForFolder(const std::string& title, const std::string& initialFolder) {
    const QString chosen = QFileDialog::getExistingDirectory(
        window_, toQt(title), BrowseStartFolder(toQt(initialFolder)), QFileDialog::ShowDirsOnly);
    return QDir::toNativeSeparators(chosen).toStdString();
}

void QtUserInterface::runWithProgress(const std::string& caption,
                                      const std::function<void(const CopyProgressCallback&)>& work) {
    joinEndNotice_.copyStarting();
    std::mutex lock;
    CopyProgress latest;
    bool fresh = false;
    std::atomic<bool> cancelled = false;
    std::exception_ptr failure;

    ProgressDialog dialog(window_, toQt(caption), cancelled);
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    // Reports come from the worker thread; the user interface thread picks up the latest one.
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, &dialog, [&] {
        CopyProgress shown;
        {
            const std::lock_guard guard(lock);
            if (!fresh) {
                return;
            }
            shown = latest;
            fresh = false;
        }
        dialog.show(shown, static_cast<double>(clock.elapsed()) / 1000.0);
    });
    refresh.start(150);
    dialog.QDialog::show();

    runningCopyCancelled_ = &cancelled;
    std::thread worker([&] {
        try {
            work([&](const CopyProgress& progress) {
                {
                    const std::lock_guard guard(lock);
                    latest = progress;
                    fresh = true;
                }
                return !cancelled.load();
            });
        } catch (...) {
            failure = std::current_exception();
        }
        QMetaObject::invokeMethod(
            &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    runningCopyCancelled_ = nullptr;
    if (endAfterCopy_) {
        std::_Exit(0);
    }
    refresh.stop();
    dialog.hide();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void QtUserInterface::endProcess() {
    if (!runningCopyCancelled_) {
        std::_Exit(0);
    }
    endAfterCopy_ = true;
    *runningCopyCancelled_ = true;
}

void QtUserInterface::applySkin(const std::string& path) {
    QFile file(toQt(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        throw PlatformError("Cannot load the skin " + path + ": " + file.errorString().toStdString());
    }
    const QString sheet = QString::fromUtf8(file.readAll());
    if (window_) {
        window_->setStyleSheet(sheet);
    } else {
        qApp->setStyleSheet(sheet);
    }
}

void QtUserInterface::loadPointerPicture(const std::string& path) {
    QFile file(toQt(path));
    if (!file.open(QIODevice::ReadOnly)) {
        throw PlatformError("Cannot load the pointer " + path + ": " + file.errorString().toStdString());
    }
    const auto picture = ReadCursorFile(file.readAll());
    if (!picture) {
        throw PlatformError("Invalid picture: " + path + " is not a cursor file");
    }
    pointerPicture_ = QCursor(QPixmap::fromImage(picture->image), picture->hotspot.x(), picture->hotspot.y());
    if (pointerPictureHandler_) {
        pointerPictureHandler_(*pointerPicture_);
    }
}

} // namespace ossaline::gui
