#pragma once

#include "app/form1.h"

#include <QCursor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class Form1;
}

namespace ossaline::gui {

// The main window: shows the window model and forwards every user event to it. It holds no
// behaviour of its own; the model decides what each event does.
class Form1View : public QWidget, public Form1Observer {
    Q_OBJECT

public:
    explicit Form1View(Form1& form, QWidget* parent = nullptr);
    ~Form1View() override;

    // Shown for the hand pointer; without one the hand shows the arrow.
    void setHandCursor(std::optional<QCursor> cursor);

    // What closing the window does; without one it ends the process at once.
    void setCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }

    void formChanged() override;

    // For tests: the generated widgets, named as the controls.
    Ui::Form1& ui() { return *ui_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void connectControls();
    void watchPointerMoves();
    void render();
    void renderList(QTreeWidget& widget, const DriveList& list);
    void renderPointer();
    void renderBackgrounds();
    void renderSummary();

    void listItemChanged(ListId id, QTreeWidgetItem* item);
    void listSelectionChanged(ListId id);
    QTreeWidget& widgetOf(ListId id);

    Form1& form_;
    std::unique_ptr<Ui::Form1> ui_;
    std::optional<QCursor> handCursor_;
    std::function<void()> closeHandler_;
    bool rendering_ = false;
    bool renderAgain_ = false;
    bool centred_ = false;
    std::optional<Pointer> shownPointer_;
    std::optional<bool> shownButtonFace_;
    std::optional<qint64> shownDesktopColours_; // the desktop palette the surfaces were last given
    QString shownSummary_;
    QStringList shownSummaryDrives_;
    std::map<QWidget*, QCursor> ownCursors_;
};

} // namespace ossaline::gui
