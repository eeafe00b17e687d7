// The Qt user interface services: the cursor file, sizes, the browse start, skins and the progress run.

#include "gui/qt_user_interface.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <unistd.h>

namespace ossaline::gui {
namespace {

// The cursor resource is read twice. ReadCursorFile decodes its raw bytes into an image with a
// hotspot. loadPointerPicture takes the path and hands the resulting QCursor to the handler set
// with setPointerPictureHandler. Both routes must give the same hotspot.
TEST(QtUserInterfaceTest, HandCursorFileLoadsWithItsHotspot) {
    QFile file(QStringLiteral(OSSALINE_RESOURCES_DIR "/HAND-M.CUR"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto picture = ReadCursorFile(file.readAll());
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->image.size(), QSize(32, 32));
    EXPECT_EQ(picture->hotspot, QPoint(6, 0));
    // Transparent around the hand, opaque on its outline.
    EXPECT_EQ(qAlpha(picture->image.pixel(31, 31)), 0);
    // The hotspot pixel (6, 0) is the one required to be opaque, while the far corner (31, 31)
    // must be fully transparent. A lost mask would fail one of the two checks.
    EXPECT_EQ(qAlpha(picture->image.pixel(6, 0)), 255);

    QtUserInterface ui;
    std::optional<QCursor> told;
    // The handler is set before the load so that the cursor the load reports ends up in told.
    ui.setPointerPictureHandler([&](const QCursor& cursor) { told = cursor; });
    ui.loadPointerPicture(OSSALINE_RESOURCES_DIR "/HAND-M.CUR");
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->hotSpot(), QPoint(6, 0));
}

TEST(QtUserInterfaceTest, MessageBoxShowsTitleTextAndIconWithOkOnly) {
    struct Case {
        MessageIcon icon;
        QMessageBox::Icon shown;
    };
    // One case with a real icon (Warning to QMessageBox::Warning) and one without (None to NoIcon)
    // cover both sides of the icon mapping.
    for (const auto& c :
         {Case{MessageIcon::Warning, QMessageBox::Warning}, Case{MessageIcon::None, QMessageBox::NoIcon}}) {
        // Each pass gets its own window and interface, so the timer and box of one case cannot run
        // into the next.
        QWidget window;
        QtUserInterface ui;
        ui.setWindow(&window);
        QString title, text;
        // The icon starts as Question, which neither case expects, so a value never read from the
        // box fails the check instead of passing by chance.
        QMessageBox::Icon icon = QMessageBox::Question;
        QMessageBox::StandardButtons buttons;
        // The box is modal: read it and press OK from inside its own event loop.
        QTimer::singleShot(0, &window, [&] {
            // activeModalWidget is the box only once its own loop has started, which is why this
            // runs from a zero-delay timer queued before showMessage.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = box->standardButtons();
            // Clicking OK ends the box's loop, so showMessage returns and the checks below run.
            box->button(QMessageBox::Ok)->click();
        });
        // The text mixes "\r\n" with a lone "\r". As the expected text shows, each becomes "\n",
        // so "\r\r" turns into one line break followed by a blank line.
        ui.showMessage("Application Error", "Path not found\r\nin Form1.Form_Load at line 100\r\rPlease email", c.icon);
        EXPECT_EQ(title, QStringLiteral("Application Error"));
        EXPECT_EQ(text, QStringLiteral("Path not found\nin Form1.Form_Load at line 100\n\nPlease email"));
        EXPECT_EQ(icon, c.shown);
        // OK must be the only standard button, compared as a whole flag set.
        EXPECT_EQ(buttons, QMessageBox::Ok);
    }
}

// The run's last box keeps the report under "Show Details..."; "Save Report..." writes the whole report to
// the file chosen and brings the box back, which OK then closes.
TEST(QtUserInterfaceTest, TheReportBoxShowsItsDetailsAndSavesTheWholeReport) {
    QWidget window;
    QtUserInterface ui;
    ui.setWindow(&window);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The report path lies inside the temporary folder, so it goes when the folder does.
    const QString saved = folder.filePath(QStringLiteral("report.txt"));
    QString details;
    int boxes = 0;
    // answerBox is declared before it is assigned so that the lambda can queue itself again for
    // the box that returns after saving.
    std::function<void()> answerBox;
    answerBox = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // On the first visit answerBox presses "Save Report...". On the second, after the save has
        // brought the box back, it presses OK.
        ++boxes;
        // details is overwritten on each visit, so the check below reads the box shown after
        // saving, which must still hold the short text.
        details = box->detailedText();
        if (boxes > 1) {
            box->button(QMessageBox::Ok)->click();
            return;
        }
        QAbstractButton* save = nullptr;
        // The save button is looked up by its caption rather than through a standard-button role.
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Save Report...")) {
                save = button;
            }
        }
        ASSERT_NE(save, nullptr);
        // This timer fires inside the file dialog's loop, which save->click() opens. That is how
        // the dialog can be filled in while it is modal.
        QTimer::singleShot(0, &window, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(saved);
            // answerBox is queued before accept so that it runs inside the loop of the box that
            // comes back once the file is written.
            QTimer::singleShot(0, &window, answerBox);
            static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it, yet it is the dialog's OK
        });
        save->click();
    };
    QTimer::singleShot(0, &window, answerBox);
    // The details pane gets "the first lines", while the callback's string is what goes into the
    // saved file. The checks below tell the two apart.
    ui.showMessageWithReport("Ossaline", "Done.", MessageIcon::None, "the first lines",
                             [] { return std::string("the whole report\n"); });
    // Two boxes in total: the one before saving and the one shown again after it.
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(details, QStringLiteral("the first lines"));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("the whole report\n"));
}

TEST(QtUserInterfaceTest, ALineOfAMessageHoldingControlCharactersIsShownQuoted) {
    QWidget window;
    QtUserInterface ui;
    ui.setWindow(&window);
    QString text;
    QTimer::singleShot(0, &window, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    // Only the second line holds control characters. The expected text keeps the first line as it
    // is and quotes the second in shell style: plain runs go between single quotes, and each
    // control character is written as a backslash escape inside $'...'.
    ui.showMessage("Ossaline", "1 item could not be copied:\r\n/media/a/x\033[2J\t.jpg: gone", MessageIcon::Warning);
    EXPECT_EQ(text, QStringLiteral("1 item could not be copied:\n'/media/a/x'$'\\033''[2J'$'\\t''.jpg: gone'"));
}

TEST(QtUserInterfaceTest, FilesThatAreNotCursorsFailToLoad) {
    QTemporaryDir folder;
    // The name ends in .cur, so the load has to reject the file by its contents and not by its
    // name.
    const QString notCursor = folder.filePath(QStringLiteral("icon.cur"));
    QFile file(notCursor);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The header is of the wrong kind, per its comment, and the 40 filler bytes give the file some
    // length. It must therefore fail on its type, not on being short.
    file.write(QByteArray("\0\0\1\0\1\0", 6) + QByteArray(40, 'x')); // an icon directory, not a cursor
    file.close();

    QtUserInterface ui;
    // Both the wrong kind of file and a missing file throw PlatformError, and after these failures
    // no pointer picture is held.
    EXPECT_THROW(ui.loadPointerPicture(notCursor.toStdString()), PlatformError);
    EXPECT_THROW(ui.loadPointerPicture(folder.filePath(QStringLiteral("missing.cur")).toStdString()), PlatformError);
    EXPECT_FALSE(ui.pointerPicture().has_value());
    // ReadCursorFile reports failure through its empty optional, while loadPointerPicture reports
    // it by throwing.
    EXPECT_FALSE(ReadCursorFile(QByteArray()).has_value());
}

TEST(QtUserInterfaceTest, SkinIsAppliedToTheWindowAndAMissingOneFails) {
    QTemporaryDir folder;
    // The skin file holds a Qt style sheet. applySkin must set its text unchanged as the window's
    // styleSheet.
    const QString skin = folder.filePath(QStringLiteral("o.cjs"));
    QFile file(skin);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("QPushButton { color: red; }");
    file.close();

    QWidget window;
    QtUserInterface ui;
    ui.setWindow(&window);
    ui.applySkin(skin.toStdString());
    EXPECT_EQ(window.styleSheet(), QStringLiteral("QPushButton { color: red; }"));
    // A skin path that does not exist throws PlatformError.
    EXPECT_THROW(ui.applySkin(folder.filePath(QStringLiteral("none.cjs")).toStdString()), PlatformError);
}

TEST(QtUserInterfaceTest, SizesReadInTheUsersLanguage) {
    // Worked values: 1536 is 1.5 × 1024, so a kB here is 1024 bytes shown with one decimal. 5 <<
    // 30 gives "5.0 GB". 1717986918 / 2^30 ≈ 1.6 and 1181116006 / 2^30 ≈ 1.1, and German writes
    // them with a decimal comma. Zero reads "0 bytes" with no decimal.
    const struct {
        QLocale::Language language;
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {QLocale::English, 0, "0 bytes"},         {QLocale::English, 1536, "1.5 kB"},
        {QLocale::English, 5ull << 30, "5.0 GB"}, {QLocale::English, 3ull << 40, "3.0 TB"},
        {QLocale::German, 1717986918, "1,6 GB"},  {QLocale::German, 1181116006, "1,1 GB"},
    };
    // The default locale is saved and restored at the end, since setDefault is process-wide and
    // would change the wording for the tests that run afterwards.
    const QLocale before;
    for (const auto& c : cases) {
        QLocale::setDefault(QLocale(c.language));
        // Since the language changes between passes in the same process, HumanSize and sizeText
        // must follow whatever default is set at the time of each call.
        EXPECT_EQ(HumanSize(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
        // The core's sizes (the room test's box) are worded by the same formatter.
        EXPECT_EQ(QtUserInterface().sizeText(c.bytes, 1), c.text);
    }
    QLocale::setDefault(before);
}

TEST(QtUserInterfaceTest, BrowseStartsAtTheBareFolderNameUnderHome) {
    QTemporaryDir home;
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Photos")));
    // HOME is pointed at a temporary folder so that QDir::homePath() follows it. It is restored at
    // the end because the environment is shared with the rest of the run.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    // A bare name resolves under home when that folder exists. A missing name and an empty string
    // both fall back to home, and an absolute path is returned as given.
    EXPECT_EQ(BrowseStartFolder(QStringLiteral("Photos")), home.filePath(QStringLiteral("Photos")));
    EXPECT_EQ(BrowseStartFolder(QStringLiteral("Missing")), QDir::homePath());
    EXPECT_EQ(BrowseStartFolder(QString()), QDir::homePath());
    EXPECT_EQ(BrowseStartFolder(home.path()), home.path());
    qputenv("HOME", oldHome);
}

// runWithProgress blocks the caller while the work runs on another thread. Pressing Cancel makes
// the report callback return false, and the work uses that as its cue to stop.
TEST(QtUserInterfaceTest, WorkRunsOffTheUserInterfaceThreadAndCancelStopsIt) {
    QWidget window;
    window.show();
    QtUserInterface ui;
    ui.setWindow(&window);

    // Press Cancel once the dialog shows; meanwhile the work keeps reporting.
    QTimer pressCancel;
    // Every 100 ms, on the main thread (which keeps handling events while runWithProgress waits),
    // this clicks any visible Cancel button among the top-level widgets.
    QObject::connect(&pressCancel, &QTimer::timeout, &window, [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            for (auto* button : top->findChildren<QPushButton*>()) {
                if (button->isVisible() && button->text() == QStringLiteral("Cancel")) {
                    button->click();
                }
            }
        }
    });
    pressCancel.start(100);

    std::thread::id workThread;
    int reports = 0;
    bool stopped = false;
    // The work gives up on its own after 10 s so the test always ends. In that case stopped stays
    // false and the check below fails.
    ui.runWithProgress("E:\\ -> C:\\Photos\\", [&](const CopyProgressCallback& report) {
        workThread = std::this_thread::get_id();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            ++reports;
            // Each report sends a growing byte count against a total of 1u << 30, one file of 100.
            // A false return is the request to stop.
            if (!report(CopyProgress{static_cast<std::uint64_t>(reports), 1u << 30, 1, 100, "E:\\a\\b.jpg"})) {
                stopped = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The thread id taken inside the work must differ from the test's own, showing the work did
    // not run on the user interface thread.
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_TRUE(stopped);
    EXPECT_GT(reports, 0);
}

TEST(QtUserInterfaceTest, TheProgressWindowTellsTheCopyOfTheRunAndKeepsTheWindowListening) {
    QWidget window;
    auto* control = new QPushButton(QStringLiteral("Start"), &window);
    window.show();
    QtUserInterface ui;
    ui.setWindow(&window);
    // The path is over 300 characters, much wider than its label, so the label has to elide it.
    // Its tool tip still holds the whole path, which is how the look timer finds that label.
    const std::string longPath = "/media/alice/HOLIDAY/" + std::string(300, 'x') + "/last-folder/photo.jpg";

    // looked is atomic because the work thread polls it while the timer on the main thread sets
    // it.
    std::atomic<bool> looked = false;
    QStringList texts;
    QString fileText, fileTip;
    bool fileWraps = true;
    bool modal = true;
    bool controlEnabled = true;
    QTimer look;
    // Every 50 ms the timer scans the visible dialogs and gathers their label texts. It notes the
    // file label, found by its tool tip. Once "Copy 2 of 4" appears, it samples modality and the
    // control's state while the run is still going.
    QObject::connect(&look, &QTimer::timeout, &window, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(top);
            if (!dialog || !dialog->isVisible()) {
                continue;
            }
            texts.clear();
            for (auto* label : dialog->findChildren<QLabel*>()) {
                texts.append(label->text());
                if (label->toolTip() == QString::fromStdString(longPath)) {
                    fileText = label->text();
                    fileTip = label->toolTip();
                    fileWraps = label->wordWrap();
                }
            }
            if (!fileTip.isEmpty() && texts.join(QLatin1Char('|')).contains(QStringLiteral("Copy 2 of 4"))) {
                // activeModalWidget is null exactly when no modal dialog is up, which is what the
                // progress window must not be.
                modal = QApplication::activeModalWidget() != nullptr;
                controlEnabled = control->isEnabled();
                looked = true;
            }
        }
    });
    look.start(50);

    ui.runWithProgress("E:\\ -> C:\\", [&](const CopyProgressCallback& report) {
        CopyProgress progress;
        progress.bytesDone = 512;
        progress.bytesTotal = 1024;
        progress.filesDone = 1;
        progress.filesTotal = 2;
        progress.currentFile = longPath;
        // The run line counts bytes already copied in the run together with the current copy's
        // progress. Here 4096 + 512 = 4608 bytes, and 4608 / 1024 gives the "4.5 kB copied in this
        // run" checked below.
        progress.run = RunPosition{2, 4, 4096, 3, "C:\\"};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The work keeps reporting until the timer has seen the window, for at most 10 s.
        while (!looked && std::chrono::steady_clock::now() < deadline) {
            report(progress);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    ASSERT_TRUE(looked) << texts.join(QLatin1Char('|')).toStdString();
    const QString all = texts.join(QLatin1Char('|'));
    EXPECT_TRUE(all.contains(QStringLiteral("Copy 2 of 4, 4.5 kB copied in this run"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Speed: "))) << all.toStdString();
    EXPECT_FALSE(fileWraps);
    EXPECT_TRUE(fileText.startsWith(QStringLiteral("/media/alice/")));
    EXPECT_TRUE(fileText.endsWith(QStringLiteral("photo.jpg")));
    // U+2026, the ellipsis, marks where the middle of the path was cut, while its start and file
    // name stay readable.
    EXPECT_TRUE(fileText.contains(QChar(0x2026)));
    // No modal dialog stands between the window and its close button; its controls take no input meanwhile.
    EXPECT_FALSE(modal);
    EXPECT_FALSE(controlEnabled);
    // Once runWithProgress returns, the window's controls accept input again.
    EXPECT_TRUE(control->isEnabled()) << "given back afterwards";
}

// The progress window the run leaves open while its drive flushes, and the keys pressed there.
TEST(QtUserInterfaceTest, ReturnNeverStopsTheRunEscapeAsksFirstAndTheFlushIsTold) {
    QtUserInterface ui;
    std::atomic<bool> askedToStop = false;
    QStringList texts;
    bool cancelTakesReturn = true;
    bool goingOnAfterReturn = false;
    bool goingOnAfterGoOn = false;
    int questions = 0;
    // Finds the visible progress window. Message boxes are skipped because they are dialogs too,
    // and one appears whenever Escape asks.
    const auto progressWindow = []() -> QDialog* {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(top);
            if (dialog && dialog->isVisible() && !qobject_cast<QMessageBox*>(dialog)) {
                return dialog;
            }
        }
        return nullptr;
    };
    // Answers the question that Escape is about to ask.
    const auto answer = [&](const QString& choice) {
        // The 100 ms delay lets the Escape keyClick that follows open the question first. choice
        // is captured by value because the timer outlives this call.
        QTimer::singleShot(100, [&, choice] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
                    ++questions;
                    for (QAbstractButton* button : box->buttons()) {
                        if (button->text() == choice) {
                            button->click();
                        }
                    }
                }
            }
        });
    };
    // step drives a three-stage script on the 100 ms timer: Return, then Escape answered "Go On",
    // then Escape answered "Stop Joining".
    int step = 0;
    QTimer keys;
    QObject::connect(&keys, &QTimer::timeout, &keys, [&] {
        QDialog* dialog = progressWindow();
        if (!dialog) {
            return;
        }
        // The first push button found in the progress window is taken as its Cancel.
        auto* cancel = dialog->findChild<QPushButton*>();
        texts.clear();
        for (auto* label : dialog->findChildren<QLabel*>()) {
            texts.append(label->text());
        }
        // Keys are pressed only once the window shows its flush text, so every step acts on the
        // flushing state.
        if (step == 0 && texts.join(QLatin1Char('|')).contains(QStringLiteral("Writing the rest"))) {
            // A default or auto-default button would take Return. Neither may be set, so Return
            // must not be able to stop the run.
            cancelTakesReturn = cancel->isDefault() || cancel->autoDefault();
            QTest::keyClick(cancel, Qt::Key_Return);
            ++step;
        } else if (step == 1) {
            // This is read one tick after Return, which leaves the work time to get a false report
            // had Return stopped it.
            goingOnAfterReturn = !askedToStop;
            answer(QStringLiteral("Go On"));
            QTest::keyClick(cancel, Qt::Key_Escape);
            ++step;
        } else if (step == 2) {
            goingOnAfterGoOn = !askedToStop;
            answer(QStringLiteral("Stop Joining"));
            QTest::keyClick(cancel, Qt::Key_Escape);
            ++step;
        }
    });
    keys.start(100);

    ui.runWithProgress("E:\\ -> /media/alice/BACKUP/", [&](const CopyProgressCallback& report) {
        CopyProgress progress;
        progress.bytesDone = progress.bytesTotal = 1 << 20;
        progress.filesDone = progress.filesTotal = 3;
        // All bytes and files done, with flushing set, puts the window into its flush state, where
        // no time left is counted down.
        progress.flushing = true;
        // The target ends in BACKUP/, and the flush text names only that last folder, as the check
        // below shows.
        progress.run = RunPosition{1, 1, 0, 0, "/media/alice/BACKUP/"};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The loop runs for up to 20 s and ends early only when a report returns false, which here
        // follows the "Stop Joining" answer.
        while (std::chrono::steady_clock::now() < deadline) {
            if (!report(progress)) {
                askedToStop = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_TRUE(texts.contains(QStringLiteral("Writing the rest to BACKUP") + QChar(0x2026)))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(texts.join(QLatin1Char('|')).contains(QStringLiteral("left"))) << "no time left to count down";
    EXPECT_FALSE(cancelTakesReturn);
    EXPECT_TRUE(goingOnAfterReturn);
    EXPECT_TRUE(goingOnAfterGoOn);
    EXPECT_TRUE(askedToStop);
    // One question for each Escape; Return asked none.
    EXPECT_EQ(questions, 2);
}

TEST(QtUserInterfaceTest, TheProgressWindowSaysHowFarTheReadBackIs) {
    QtUserInterface ui;
    std::atomic<bool> seen = false;
    QStringList texts;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &look, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible()) {
                texts.clear();
                for (auto* label : dialog->findChildren<QLabel*>()) {
                    texts.append(label->text());
                }
                // seen latches true once the text appears. texts keeps the last scan for the
                // failure message.
                seen = seen || texts.contains(QStringLiteral("Verifying 3 of 12"));
            }
        }
    });
    look.start(50);
    ui.runWithProgress("E:\\ -> /media/alice/BACKUP/", [&](const CopyProgressCallback& report) {
        CopyProgress progress;
        progress.bytesDone = progress.bytesTotal = 1 << 20;
        progress.filesDone = progress.filesTotal = 12;
        progress.currentFile = "/media/alice/BACKUP/a.jpg";
        // Copying is complete (12 of 12) and verifying is set, with 3 of 12 files read back, which
        // the window shows as "Verifying 3 of 12".
        progress.verifying = true;
        progress.filesVerified = 3;
        progress.filesToVerify = 12;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!seen && std::chrono::steady_clock::now() < deadline) {
            report(progress);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    EXPECT_TRUE(seen) << texts.join(QLatin1Char('|')).toStdString();
}

TEST(QtUserInterfaceTest, AFailureOfTheWorkReachesTheCaller) {
    // An exception thrown on the work thread must come back out of runWithProgress on the caller's
    // thread.
    QtUserInterface ui;
    EXPECT_THROW(ui.runWithProgress("E:\\ -> F:\\", [](const CopyProgressCallback&) { throw PlatformError("gone"); }),
                 PlatformError);
}

} // namespace
} // namespace ossaline::gui

namespace ossaline::gui {
namespace {

TEST(QtUserInterfaceDeathTest, EndingTheProcessDuringACopyCancelsItFirst) {
    // The "threadsafe" style runs the statement in a freshly started run of the test binary rather
    // than in a plain fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The copy runs in a child process started afresh: it finds the marker through its parent's id.
    const auto markerOf = [](pid_t testProcess) {
        // The marker name carries the test process's id, which the child gets back through
        // getppid.
        return QDir::temp().filePath(QStringLiteral("ossaline-ended-%1").arg(testProcess));
    };
    // Removed first so that a marker left by an earlier run cannot pass the final check.
    QFile::remove(markerOf(::getpid()));
    // endProcess must end the child with code 0. std::exit(3) would be reached only if
    // runWithProgress returned normally, which fails the expected exit code.
    EXPECT_EXIT(
        {
            QtUserInterface ui;
            QTimer::singleShot(50, [&ui] { ui.endProcess(); });
            ui.runWithProgress("E:\\ -> C:\\", [&](const CopyProgressCallback& report) {
                // An empty CopyProgress is reported over and over. The loop ends only once
                // endProcess makes report return false.
                while (report(CopyProgress{})) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                // Where the copy removes its partial file.
                QFile(markerOf(::getppid())).open(QIODevice::WriteOnly);
            });
            std::exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    // The marker exists only if the work saw the cancel and finished before the process ended.
    // remove returns true only for an existing file, and it also cleans the marker up.
    EXPECT_TRUE(QFile::remove(markerOf(::getpid()))) << "the copy was not cancelled before the end";
}

} // namespace
} // namespace ossaline::gui
