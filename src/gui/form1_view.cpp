#include "gui/form1_view.h"

#include "ui_form1.h"

#include "base/text.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSize>
#include <QString>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

// Resources of a static library are not registered until asked for by name.
static void initGuiResources() {
    Q_INIT_RESOURCE(ossaline);
}

namespace ossaline::gui {

namespace {

constexpr int kTwipsPerPixel = 15;
constexpr double kPushButtonPointSize = 11.25; // the .ui format holds whole points only

int twips(int value) {
    return (value + kTwipsPerPixel / 2) / kTwipsPerPixel;
}

// The handlers expect the key codes of the system the behaviour was written for.
int virtualKeyCode(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) {
        return 'A' + (qtKey - Qt::Key_A);
    }
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) {
        return '0' + (qtKey - Qt::Key_0);
    }
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) {
        return 112 + (qtKey - Qt::Key_F1);
    }
    static const std::map<int, int> codes = {
        {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9},      {Qt::Key_Return, 13}, {Qt::Key_Enter, 13},
        {Qt::Key_Escape, 27},   {Qt::Key_Space, 32},   {Qt::Key_PageUp, 33}, {Qt::Key_PageDown, 34},
        {Qt::Key_End, 35},      {Qt::Key_Home, 36},    {Qt::Key_Left, 37},   {Qt::Key_Up, 38},
        {Qt::Key_Right, 39},    {Qt::Key_Down, 40},    {Qt::Key_Insert, 45}, {Qt::Key_Delete, kDeleteKeyCode},
        {Qt::Key_Shift, 16},    {Qt::Key_Control, 17}, {Qt::Key_Alt, 18},
    };
    auto it = codes.find(qtKey);
    return it == codes.end() ? 0 : it->second;
}

QString toQt(const std::string& text) {
    return QString::fromStdString(text);
}

bool Fits(const QString& text, const QFont& font, const QSize& box) {
    const QRect needed = QFontMetrics(font).boundingRect(QRect(QPoint(0, 0), box), Qt::TextWordWrap, text);
    return needed.width() <= box.width() && needed.height() <= box.height();
}

// The folder a drive root lies in, with its separator: "/media/ann/" for "/media/ann/CAMERA/"; empty for
// "E:\\" or "/".
QString MountFolderOf(const QString& root) {
    qsizetype end = root.size();
    while (end > 0 && (root[end - 1] == QLatin1Char('/') || root[end - 1] == QLatin1Char('\\'))) {
        --end;
    }
    const qsizetype cut =
        std::max(root.lastIndexOf(QLatin1Char('/'), end - 1), root.lastIndexOf(QLatin1Char('\\'), end - 1));
    return cut <= 0 ? QString() : root.left(cut + 1);
}

// Each drive named in the text with its mount folder elided, leaving the separator and the drive's own
// last part: "…/CAMERA/". With shared set, only the folder all of them share goes.
QString DrivesShortened(const QString& text, QStringList drives, bool shared) {
    QString common;
    if (shared) {
        for (qsizetype i = 0; i < drives.size(); ++i) {
            const QString folder = MountFolderOf(drives[i]);
            if (i == 0) {
                common = folder;
            }
            qsizetype same = 0;
            while (same < common.size() && same < folder.size() && common[same] == folder[same]) {
                ++same;
            }
            common = common.left(same);
        }
        const qsizetype cut = std::max(common.lastIndexOf(QLatin1Char('/')), common.lastIndexOf(QLatin1Char('\\')));
        common = common.left(cut + 1);
    }
    // The longest first, so a drive mounted inside another one keeps its own name.
    std::sort(drives.begin(), drives.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString shortened = text;
    for (const QString& drive : drives) {
        const QString folder = shared ? common : MountFolderOf(drive);
        if (folder.size() > 1 && drive.startsWith(folder)) {
            shortened.replace(drive, QChar(0x2026) + drive.mid(folder.size() - 1));
        }
    }
    return shortened;
}

// Where even that does not fit: the middle of the longest words gives way, keeping their start and end.
QString WordsNarrowed(const QString& text, const QFont& font, const QSize& box) {
    const QFontMetrics metrics(font);
    const QStringList words = text.split(QLatin1Char(' '));
    const int step = std::max(1, metrics.averageCharWidth());
    QString shortened = text;
    for (int width = box.width() - step; width > 0; width -= step) {
        QStringList narrowed;
        for (const QString& word : words) {
            narrowed.append(metrics.horizontalAdvance(word) > width ? metrics.elidedText(word, Qt::ElideMiddle, width)
                                                                    : word);
        }
        shortened = narrowed.join(QLatin1Char(' '));
        if (Fits(shortened, font, box)) {
            break;
        }
    }
    return shortened;
}

bool IsWordBreak(QChar c) {
    return c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char(' ') || c == QLatin1Char('.');
}

// In a text whose drives name only their own last part ("…/WEDDING_CAMERA_2/"), the start a drive's name shares
// with the drive named before it gives way too, back to the word it ends in: "…CAMERA_2/". What tells the
// drives apart stays whole.
QString NameStartsShortened(const QString& shortened, const QStringList& drives) {
    QString result = shortened;
    for (qsizetype i = 1; i < drives.size(); ++i) {
        const qsizetype folder = MountFolderOf(drives[i]).size();
        const qsizetype previousFolder = MountFolderOf(drives[i - 1]).size();
        if (folder <= 1 || previousFolder <= 1) {
            continue;
        }
        const QString name = drives[i].mid(folder);
        const QString previous = drives[i - 1].mid(previousFolder);
        qsizetype same = 0;
        while (same < name.size() && same < previous.size() && name[same] == previous[same]) {
            ++same;
        }
        qsizetype kept = same;
        while (kept > 0 && IsWordBreak(name[kept - 1])) {
            --kept;
        }
        while (kept > 0 && !IsWordBreak(name[kept - 1])) {
            --kept;
        }
        // A name of one word keeps its last three shared letters.
        kept = kept > 0 ? kept : std::max<qsizetype>(0, same - 3);
        if (kept >= 4) {
            result.replace(QChar(0x2026) + drives[i].mid(folder - 1), QChar(0x2026) + name.mid(kept));
        }
    }
    return result;
}

struct FittedSummary {
    QString text;
    QFont font;
};

// The folder text after each named drive with its middle elided: "Wed…ay9".
QString FoldersShortened(const QString& text, const QStringList& drives, const QString& folder) {
    if (folder.size() <= 7) {
        return text;
    }
    const QString shortFolder = folder.left(3) + QChar(0x2026) + folder.right(3);
    QString shortened = text;
    for (const QString& drive : drives) {
        shortened.replace(drive + folder, drive + shortFolder);
    }
    return shortened;
}

// The summary as it fits the label, wrapped over its lines, giving way in this order: the mount folder the
// named drives share, each drive's own mount folder, the size of the letters down to 7 points, the middle of
// the folder text, the start a drive's name shares with the one before it, the size down to 6 points, and last
// the middle of the longest words. The words of the sentence and what tells the drives apart stay as long as
// they can.
FittedSummary FitSummary(const QString& text, const QStringList& drives, const QString& folder, const QFont& font,
                         const QSize& box) {
    for (const QString& form : {text, DrivesShortened(text, drives, true)}) {
        if (Fits(form, font, box)) {
            return {form, font};
        }
    }
    const QString foldersShortened = DrivesShortened(FoldersShortened(text, drives, folder), drives, false);
    const QString forms[] = {DrivesShortened(text, drives, false), foldersShortened,
                             NameStartsShortened(foldersShortened, drives)};
    const struct {
        const QString& form;
        double from, to;
    } passes[] = {{forms[0], font.pointSizeF(), 7},
                  {forms[1], font.pointSizeF(), 7},
                  {forms[2], font.pointSizeF(), 7},
                  {forms[0], 6.5, 6},
                  {forms[1], 6.5, 6},
                  {forms[2], 6.5, 6}};
    QFont smaller = font;
    for (const auto& pass : passes) {
        for (double size = pass.from; size >= pass.to; size -= 0.5) {
            smaller.setPointSizeF(size);
            if (Fits(pass.form, smaller, box)) {
                return {pass.form, smaller};
            }
        }
    }
    return {WordsNarrowed(forms[2], smaller, box), smaller};
}

} // namespace

Form1View::Form1View(Form1& form, QWidget* parent)
    : QWidget(parent)
    , form_(form)
    , ui_(std::make_unique<Ui::Form1>()) {
    initGuiResources();
    ui_->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // One row taller than the form description's 5715 twips: "Verify Copies" sits under the destination frame.
    setFixedSize(twips(15960), twips(6075));
    setWindowIcon(QIcon(QStringLiteral(":/ossaline/ossaline.png")));

    for (auto* button : findChildren<QPushButton*>()) {
        QFont font = button->font();
        font.setPointSizeF(kPushButtonPointSize);
        button->setFont(font);
    }
    const int widths1[] = {2500, 2900, 2000};
    const int widths2[] = {3500, 2300, 1800};
    for (int column = 0; column < 3; ++column) {
        ui_->ListView1->setColumnWidth(column, twips(widths1[column]));
        ui_->ListView2->setColumnWidth(column, twips(widths2[column]));
    }
    ui_->ListView1->header()->setStretchLastSection(false);
    ui_->ListView2->header()->setStretchLastSection(false);

    // These two sit below the window's edge: the keyboard must not wander onto what it cannot show.
    ui_->PushButton6->setFocusPolicy(Qt::NoFocus);
    ui_->PushButton7->setFocusPolicy(Qt::NoFocus);

    connectControls();
    watchPointerMoves();
    render();
}

Form1View::~Form1View() = default;

void Form1View::setHandCursor(std::optional<QCursor> cursor) {
    handCursor_ = std::move(cursor);
    shownPointer_.reset();
    render();
}

void Form1View::formChanged() {
    render();
}

QTreeWidget& Form1View::widgetOf(ListId id) {
    return id == ListId::Sources ? *ui_->ListView1 : *ui_->ListView2;
}

void Form1View::connectControls() {
    // Every forwarded event is followed by a render, so the widgets never drift from the model even
    // when a handler changes nothing.
    using Handler = void (Form1::*)();
    const auto forward = [this](Handler handler) {
        return [this, handler] {
            std::invoke(handler, form_);
            render();
        };
    };
    connect(ui_->PushButton1, &QPushButton::clicked, this, forward(&Form1::PushButton1_Click));
    connect(ui_->PushButton2, &QPushButton::clicked, this, forward(&Form1::PushButton2_Click));
    connect(ui_->PushButton15, &QPushButton::clicked, this, forward(&Form1::PushButton15_Click));
    connect(ui_->PushButton16, &QPushButton::clicked, this, forward(&Form1::PushButton16_Click));
    connect(ui_->PushButton4, &QPushButton::clicked, this, forward(&Form1::PushButton4_Click));
    connect(ui_->PushButton5, &QPushButton::clicked, this, forward(&Form1::PushButton5_Click));
    connect(ui_->PushButton6, &QPushButton::clicked, this, forward(&Form1::PushButton6_Click));
    connect(ui_->PushButton7, &QPushButton::clicked, this, forward(&Form1::PushButton7_Click));
    connect(ui_->PushButton9, &QPushButton::clicked, this, forward(&Form1::PushButton9_Click));
    connect(ui_->PushButton17, &QPushButton::clicked, this, forward(&Form1::PushButton17_Click));

    connect(ui_->Option3, &QRadioButton::clicked, this, [this] {
        form_.setOption3(true);
        render();
    });
    connect(ui_->Option4, &QRadioButton::clicked, this, [this] {
        form_.setOption4(true);
        render();
    });
    connect(ui_->VerifyCopies, &QCheckBox::clicked, this, [this](bool checked) {
        form_.setVerifyCopies(checked);
        render();
    });
    connect(ui_->Text1, &QLineEdit::textEdited, this, [this](const QString& text) {
        form_.setText1(text.toStdString());
        render();
    });

    for (ListId id : {ListId::Sources, ListId::Targets}) {
        QTreeWidget& widget = widgetOf(id);
        connect(&widget, &QTreeWidget::itemChanged, this,
                [this, id](QTreeWidgetItem* item, int) { listItemChanged(id, item); });
        connect(&widget, &QTreeWidget::itemSelectionChanged, this, [this, id] { listSelectionChanged(id); });
        widget.viewport()->installEventFilter(this);
        widget.installEventFilter(this);
    }
}

void Form1View::watchPointerMoves() {
    QList<QWidget*> watched = {this,
                               ui_->Frame1,
                               ui_->Frame2,
                               ui_->Frame5,
                               ui_->ListView1,
                               ui_->ListView1->viewport(),
                               ui_->ListView1->header(),
                               ui_->ListView2,
                               ui_->ListView2->viewport(),
                               ui_->ListView2->header()};
    for (auto* button : findChildren<QPushButton*>()) {
        watched.append(button);
    }
    for (QWidget* widget : watched) {
        widget->setMouseTracking(true);
        if (widget != this) {
            widget->installEventFilter(this);
        }
    }
    // Controls without a pointer handler leave the pointer alone, so their moves must not reach the
    // frame or window around them.
    for (QWidget* widget : {static_cast<QWidget*>(ui_->Option3), static_cast<QWidget*>(ui_->Option4),
                            static_cast<QWidget*>(ui_->VerifyCopies), static_cast<QWidget*>(ui_->Text1),
                            static_cast<QWidget*>(ui_->Label1)}) {
        widget->setAttribute(Qt::WA_NoMousePropagation);
    }
    // Remembered so the default pointer gives each control back its own shape (the text box's I-beam).
    for (auto* widget : findChildren<QWidget*>()) {
        if (widget->testAttribute(Qt::WA_SetCursor)) {
            ownCursors_.emplace(widget, widget->cursor());
        }
    }
}

bool Form1View::eventFilter(QObject* watched, QEvent* event) {
    // Outside a dialog a push button answers only the space bar; Enter presses it as well.
    if (auto* button = qobject_cast<QPushButton*>(watched); button && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            button->click();
            return true;
        }
    }
    if (event->type() == QEvent::MouseMove) {
        auto* move = static_cast<QMouseEvent*>(event);
        const bool onButton = qobject_cast<QPushButton*>(watched) != nullptr;
        form_.MouseMove(onButton ? PointerZone::Button : PointerZone::Surface);
        render();
        // A move with no button held has done its work here; letting it travel on would report the
        // frame or window under a button as well.
        return move->buttons() == Qt::NoButton;
    }
    for (ListId id : {ListId::Sources, ListId::Targets}) {
        QTreeWidget& widget = widgetOf(id);
        if (watched == widget.viewport() && event->type() == QEvent::MouseButtonDblClick) {
            if (id == ListId::Sources) {
                form_.ListView1_DblClick();
            } else {
                form_.ListView2_DblClick();
            }
            render();
            return true;
        }
        if (watched == &widget && event->type() == QEvent::KeyPress) {
            const int code = virtualKeyCode(static_cast<QKeyEvent*>(event)->key());
            if (id == ListId::Sources) {
                form_.ListView1_KeyDown(code);
            } else {
                form_.ListView2_KeyDown(code);
            }
            render();
            return code == kDeleteKeyCode;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Form1View::mouseMoveEvent(QMouseEvent* event) {
    form_.MouseMove(PointerZone::Surface);
    render();
    event->accept();
}

void Form1View::listItemChanged(ListId id, QTreeWidgetItem* item) {
    QTreeWidget& widget = widgetOf(id);
    const int index = widget.indexOfTopLevelItem(item);
    DriveList& list = form_.list(id);
    if (index >= 0 && static_cast<std::size_t>(index) < list.count()) {
        const auto position = static_cast<std::size_t>(index) + 1;
        const bool ticked = item->checkState(0) == Qt::Checked;
        if (list.at(position).ticked != ticked) {
            form_.userTicks(id, position, ticked);
        }
    }
    render();
}

void Form1View::listSelectionChanged(ListId id) {
    QTreeWidget& widget = widgetOf(id);
    const DriveList& list = form_.list(id);
    std::vector<bool> selected;
    std::optional<std::size_t> current;
    std::optional<std::size_t> lastSelected;
    const auto previous = list.currentRow();
    for (int index = 0; index < widget.topLevelItemCount(); ++index) {
        const bool on = widget.topLevelItem(index)->isSelected();
        selected.push_back(on);
        if (on) {
            lastSelected = static_cast<std::size_t>(index) + 1;
        }
    }
    // The row the user selected last: the one just clicked, else the one that was current before.
    if (QTreeWidgetItem* item = widget.currentItem(); item && item->isSelected()) {
        current = static_cast<std::size_t>(widget.indexOfTopLevelItem(item)) + 1;
    } else if (previous && *previous <= selected.size() && selected[*previous - 1]) {
        current = previous;
    } else {
        current = lastSelected;
    }
    form_.userSelects(id, selected, current);
    render();
}

void Form1View::render() {
    // The model pumps events inside its handlers, so a render can be asked for while one runs.
    if (rendering_) {
        renderAgain_ = true;
        return;
    }
    rendering_ = true;
    do {
        renderAgain_ = false;
        renderList(*ui_->ListView1, form_.ListView1);
        renderList(*ui_->ListView2, form_.ListView2);
        {
            const QSignalBlocker block3(ui_->Option3);
            const QSignalBlocker block4(ui_->Option4);
            // An exclusive group cannot show "neither selected", which the settings may ask for.
            ui_->OptionGroup->setExclusive(false);
            ui_->Option3->setChecked(form_.Option3);
            ui_->Option4->setChecked(form_.Option4);
            ui_->OptionGroup->setExclusive(true);
        }
        {
            const QSignalBlocker block(ui_->VerifyCopies);
            ui_->VerifyCopies->setChecked(form_.VerifyCopies);
        }
        // A copy's pause of the whole window is the user interface's (see runWithProgress).
        ui_->Frame5->setEnabled(form_.takesInput(ControlPlace::Frame5, false));
        if (const QString text = toQt(form_.Text1); ui_->Text1->text() != text) {
            const QSignalBlocker block(ui_->Text1);
            ui_->Text1->setText(text);
        }
        renderSummary();
        if (const QString text = toQt(form_.Frame2Caption); ui_->Frame2->title() != text) {
            ui_->Frame2->setTitle(text);
            // Its accessible name says what the frame is for; the caption naming the drive is read here.
            ui_->Frame2->setAccessibleDescription(text);
        }
        if (const QString text = toQt(form_.Caption); windowTitle() != text) {
            setWindowTitle(text);
        }
        renderBackgrounds();
        renderPointer();
    } while (renderAgain_);
    rendering_ = false;
}

void Form1View::renderSummary() {
    const QString text = toQt(form_.Label1);
    QStringList drives;
    for (const std::string& drive : form_.Label1Drives) {
        drives.append(toQt(drive));
    }
    if (text == shownSummary_ && drives == shownSummaryDrives_) {
        return;
    }
    shownSummary_ = text;
    shownSummaryDrives_ = drives;
    // Whatever has to give way on the label, the whole summary is there on hover and for a screen reader.
    const FittedSummary fitted =
        FitSummary(text, drives, toQt(form_.subfolder().value_or("")), font(), ui_->Label1->contentsRect().size());
    ui_->Label1->setFont(fitted.font);
    ui_->Label1->setText(fitted.text);
    ui_->Label1->setToolTip(text);
    ui_->Label1->setAccessibleDescription(text);
}

void Form1View::renderList(QTreeWidget& widget, const DriveList& list) {
    const QSignalBlocker block(&widget);
    const int count = static_cast<int>(list.count());
    while (widget.topLevelItemCount() > count) {
        delete widget.takeTopLevelItem(widget.topLevelItemCount() - 1);
    }
    while (widget.topLevelItemCount() < count) {
        auto* item = new QTreeWidgetItem(&widget);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemNeverHasChildren);
        item->setCheckState(0, Qt::Unchecked);
    }
    for (int index = 0; index < count; ++index) {
        const DriveRow& row = list.rows()[static_cast<std::size_t>(index)];
        QTreeWidgetItem* item = widget.topLevelItem(index);
        // A label or mount point may hold control characters: shown quoted, as everywhere a name is shown.
        const QString texts[] = {toQt(QuoteControlCharacters(row.root)), toQt(QuoteControlCharacters(row.label)),
                                 toQt(row.status)};
        for (int column = 0; column < 3; ++column) {
            if (item->text(column) != texts[column]) {
                item->setText(column, texts[column]);
            }
        }
        const Qt::CheckState state = row.ticked ? Qt::Checked : Qt::Unchecked;
        if (item->checkState(0) != state) {
            item->setCheckState(0, state);
        }
        if (item->isSelected() != row.selected) {
            item->setSelected(row.selected);
        }
    }
    if (const auto current = list.currentRow(); current && *current <= static_cast<std::size_t>(count)) {
        QTreeWidgetItem* item = widget.topLevelItem(static_cast<int>(*current) - 1);
        if (widget.currentItem() != item) {
            widget.setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        }
    }
}

void Form1View::renderBackgrounds() {
    const QPalette desktop = QApplication::palette();
    if (shownButtonFace_ == form_.ButtonFaceBackground && shownDesktopColours_ == desktop.cacheKey()) {
        return;
    }
    shownButtonFace_ = form_.ButtonFaceBackground;
    shownDesktopColours_ = desktop.cacheKey();
    // The design's white is the desktop's own background for text (white on a light desktop, dark on a dark
    // one), and the skin's button face the desktop's; each comes with the text colour made for it.
    const auto surface = [&](QWidget* widget, QPalette::ColorRole background, QPalette::ColorRole text) {
        QPalette colours = widget->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            colours.setColor(group, QPalette::Window, desktop.color(group, background));
            colours.setColor(group, QPalette::WindowText, desktop.color(group, text));
        }
        widget->setPalette(colours);
    };
    const QPalette::ColorRole background = form_.ButtonFaceBackground ? QPalette::Button : QPalette::Base;
    const QPalette::ColorRole text = form_.ButtonFaceBackground ? QPalette::ButtonText : QPalette::Text;
    // Set on each so a style sheet or a palette of their own cannot leave one behind; the option
    // buttons are transparent over their frame.
    for (QWidget* widget :
         {static_cast<QWidget*>(this), static_cast<QWidget*>(ui_->Frame1), static_cast<QWidget*>(ui_->Frame2),
          static_cast<QWidget*>(ui_->Frame5), static_cast<QWidget*>(ui_->Option3), static_cast<QWidget*>(ui_->Option4),
          static_cast<QWidget*>(ui_->VerifyCopies)}) {
        surface(widget, background, text);
    }
    // Label1 stays on the white of the design, whatever the skin did.
    surface(ui_->Label1, QPalette::Base, QPalette::Text);
}

bool Form1View::event(QEvent* event) {
    // The desktop's colours may have changed (a dark theme switched on): the surfaces follow.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) {
        renderBackgrounds();
    }
    return QWidget::event(event);
}

void Form1View::renderPointer() {
    if (shownPointer_ == form_.MousePointer) {
        return;
    }
    shownPointer_ = form_.MousePointer;
    QList<QWidget*> widgets = findChildren<QWidget*>();
    widgets.prepend(this);
    if (form_.MousePointer == Pointer::Default) {
        for (QWidget* widget : widgets) {
            if (auto own = ownCursors_.find(widget); own != ownCursors_.end()) {
                widget->setCursor(own->second);
            } else {
                widget->unsetCursor();
            }
        }
        return;
    }
    const QCursor shape =
        form_.MousePointer == Pointer::Busy ? QCursor(Qt::WaitCursor) : handCursor_.value_or(QCursor(Qt::ArrowCursor));
    for (QWidget* widget : widgets) {
        widget->setCursor(shape);
    }
}

void Form1View::showEvent(QShowEvent* event) {
    if (!centred_) {
        centred_ = true;
        if (QScreen* screen = this->screen()) {
            const QRect available = screen->availableGeometry();
            move(available.center() - QPoint(width() / 2, height() / 2));
        }
    }
    QWidget::showEvent(event);
}

void Form1View::closeEvent(QCloseEvent* event) {
    // A join may be running in a nested event loop; closing ends the process, saving nothing.
    event->ignore();
    if (closeHandler_) {
        closeHandler_();
    } else {
        std::_Exit(0);
    }
}

} // namespace ossaline::gui
