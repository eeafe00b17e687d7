#include "gui/qt_user_interface.h"

#include "app/join_words.h"
#include "app/progress_words.h"
#include "base/text.h"
#include "join/copy_all_folders.h"
#include "platform/process_end.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

namespace ossaline::gui {

namespace {

QString toQt(const std::string& text) {
    return QString::fromStdString(text);
}

// A Qt label breaks lines on line feeds only.
QString lineBreaksOf(const std::string& text) {
    QStringList lines;
    for (const std::string& line : BoxLines(text)) {
        lines.append(toQt(line));
    }
    return lines.join(QLatin1Char('\n'));
}

// One line of text that never wraps: a long path gives up its middle, and shows whole on hover.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;

    void setFullText(const QString& text) {
        if (text == full_) {
            return;
        }
        full_ = text;
        setToolTip(text);
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, contentsRect().width())); }

    QString full_;
};

// Counts and sizes in the user's language.
const NumberWords& LocalNumbers() {
    static const NumberWords numbers{
        [](std::uint64_t count) { return QLocale().toString(static_cast<qulonglong>(count)).toStdString(); },
        [](std::uint64_t bytes) { return HumanSize(bytes).toStdString(); }};
    return numbers;
}

// Cancelling (button, Escape or the window's close button) asks the work to stop; the dialog stays
// until the work has returned.
class ProgressDialog : public QDialog {
public:
    ProgressDialog(QWidget* parent, const QString& caption, std::atomic<bool>& cancelled)
        : QDialog(parent)
        , cancelled_(cancelled) {
        setWindowTitle(caption);
        auto* layout = new QVBoxLayout(this);
        // The dialog takes the size of its contents: as wide as the fixed-width labels, as tall as the rows shown.
        layout->setSizeConstraint(QLayout::SetFixedSize);
        auto* captionLabel = new ElidedLabel(this);
        captionLabel->setFixedWidth(496);
        captionLabel->setFullText(caption);
        QFont bold = captionLabel->font();
        bold.setBold(true);
        captionLabel->setFont(bold);
        layout->addWidget(captionLabel);
        // The whole run, shown when it has more than one copy.
        position_ = new QLabel(this);
        layout->addWidget(position_);
        runBar_ = new QProgressBar(this);
        runBar_->setRange(0, 1000);
        runBar_->setFormat(QStringLiteral("Whole run: %p%"));
        layout->addWidget(runBar_);
        position_->hide();
        runBar_->hide();
        bar_ = new QProgressBar(this);
        bar_->setRange(0, 1000);
        layout->addWidget(bar_);
        counts_ = new QLabel(this);
        layout->addWidget(counts_);
        rate_ = new QLabel(toQt(kSpeedMeasuring), this);
        layout->addWidget(rate_);
        file_ = new ElidedLabel(this);
        file_->setTextFormat(Qt::PlainText);
        file_->setFixedWidth(496);
        layout->addWidget(file_);
        cancel_ = new QPushButton(toQt(kCancelText), this);
        // Return must not stop a whole run: Cancel is pressed on purpose (click or space), Escape asks first.
        cancel_->setAutoDefault(false);
        cancel_->setDefault(false);
        layout->addWidget(cancel_, 0, Qt::AlignRight);
        connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    }

    void show(const CopyProgress& progress) {
        const NumberWords& numbers = LocalNumbers();
        if (progress.run.copyCount > 1) {
            position_->setText(toQt(RunPositionText(progress, numbers)));
            runBar_->setValue(static_cast<int>(1000 * progress.runFraction()));
            position_->show();
            runBar_->show();
        }
        counts_->setText(toQt(CountsText(progress, numbers)));
        if (progress.counting) {
            bar_->setRange(0, 0); // busy: the totals are not known yet
            return;
        }
        if (!copying_.isValid()) {
            copying_.start();
        }
        if (progress.flushing && !progress.verifying) {
            // Nothing is left to count down: the drive is taking in the rest, for as long as it needs.
            bar_->setRange(0, 0);
        } else {
            bar_->setRange(0, 1000);
            bar_->setValue(static_cast<int>(1000 * progress.fraction()));
        }
        // Measured from the end of the counting, so the first second already gives a fair figure.
        if (const auto rate = RateText(progress, static_cast<double>(copying_.elapsed()) / 1000.0, numbers)) {
            rate_->setText(toQt(*rate));
        }
        file_->setFullText(toQt(ActivityText(progress, numbers)));
    }

    // The work returned: a question about stopping it has no more point.
    void workEnded() {
        if (confirmation_) {
            confirmation_->reject();
        }
    }

    void reject() override {
        cancelled_ = true;
        cancel_->setEnabled(false);
        cancel_->setText(toQt(kCancellingText));
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        reject();
    }

    // Escape is pressed by mistake more easily than Cancel: it asks first.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) {
            QDialog::keyPressEvent(event);
            return;
        }
        if (cancelled_ || confirmation_) {
            return;
        }
        QMessageBox box(QMessageBox::Question, windowTitle(), toQt(kStopQuestion), QMessageBox::NoButton, this);
        QPushButton* stop = box.addButton(toQt(kStopAnswer), QMessageBox::DestructiveRole);
        QPushButton* goOn = box.addButton(toQt(kGoOnAnswer), QMessageBox::RejectRole);
        box.setDefaultButton(goOn);
        box.setEscapeButton(goOn);
        confirmation_ = &box;
        box.exec();
        confirmation_ = nullptr;
        if (box.clickedButton() == stop) {
            reject();
        }
    }

private:
    std::atomic<bool>& cancelled_;
    QPointer<QMessageBox> confirmation_;
    QElapsedTimer copying_;
    QLabel* position_ = nullptr;
    QProgressBar* runBar_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* rate_ = nullptr;
    ElidedLabel* file_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// While a copy runs the window takes no input, yet unlike behind a modal dialog it still hears its own
// close button, which cancels the run and ends the program.
class InputPause {
public:
    explicit InputPause(QWidget* window) {
        if (!window) {
            return;
        }
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->isWindow() && child->isEnabled()) {
                child->setEnabled(false);
                paused_.append(child);
            }
        }
    }
    ~InputPause() {
        for (const QPointer<QWidget>& child : paused_) {
            if (child) {
                child->setEnabled(true);
            }
        }
    }
    InputPause(const InputPause&) = delete;
    InputPause& operator=(const InputPause&) = delete;

private:
    QList<QPointer<QWidget>> paused_;
};

// Closing ends the process at once, saving nothing; files of a copy left waiting on a drive that does not
// answer are not waited for.
[[noreturn]] void EndNow() {
    if (CopiesLeftWaiting() > 0) {
        EndProcessLeavingOpenFiles(0);
    }
    std::_Exit(0);
}

} // namespace

QString HumanSize(std::uint64_t bytes, int decimals) {
    return QLocale().formattedDataSize(static_cast<qint64>(std::min<std::uint64_t>(bytes, INT64_MAX)), decimals,
                                       QLocale::DataSizeTraditionalFormat);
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

void QtUserInterface::showMessageWithReport(const std::string& title, const std::string& text, MessageIcon icon,
                                            const std::string& details,
                                            const std::function<std::string()>& wholeReport) {
    QMessageBox box(window_);
    box.setIcon(icon == MessageIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon);
    box.setWindowTitle(toQt(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(lineBreaksOf(text));
    box.setDetailedText(toQt(details));
    box.setStandardButtons(QMessageBox::Ok);
    QPushButton* save = box.addButton(QStringLiteral("Save Report..."), QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    joinEndNotice_.boxShowing(window_, box.windowTitle(), box.text());
    // Every button closes a message box: after saving, the box comes back until it is closed with OK.
    for (box.exec(); box.clickedButton() == save; box.exec()) {
        const QString path = QFileDialog::getSaveFileName(&box, QStringLiteral("Save Report"),
                                                          QDir::home().filePath(QStringLiteral("Ossaline report.txt")),
                                                          QStringLiteral("Text files (*.txt);;All files (*)"));
        if (path.isEmpty()) {
            continue; // back to the box
        }
        const std::string report = wholeReport();
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(report.data(), static_cast<qint64>(report.size())) != static_cast<qint64>(report.size()) ||
            !file.commit()) {
            QMessageBox::warning(&box, box.windowTitle(),
                                 QStringLiteral("Cannot save the report to \"%1\": %2")
                                     .arg(QDir::toNativeSeparators(path), file.errorString()));
        }
    }
}

std::string QtUserInterface::sizeText(std::uint64_t bytes, int decimals) {
    return HumanSize(bytes, decimals).toStdString();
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

    ProgressDialog dialog(window_, toQt(QuoteControlCharacters(caption)), cancelled);
    const InputPause pause(window_);
    QEventLoop loop;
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
        dialog.show(shown);
    });
    refresh.start(150);
    dialog.QDialog::show();
    dialog.activateWindow(); // Escape reaches the dialog, as it did behind a modal dialog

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
            &loop,
            [&loop, &dialog] {
                dialog.workEnded();
                loop.quit();
            },
            Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    runningCopyCancelled_ = nullptr;
    if (endAfterCopy_) {
        EndNow();
    }
    refresh.stop();
    dialog.hide();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void QtUserInterface::endProcess() {
    if (!runningCopyCancelled_) {
        EndNow();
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
