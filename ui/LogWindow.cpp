#include "ui/LogWindow.h"

#include "ui/DesktopActions.h"
#include "ui/QtText.h"
#include "ui/ThemeColours.h"
#include "ui/WindowEvents.h"
#include "ui/WindowPlacement.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace UI {

namespace {

// Posted to the log window itself when its pending list stops being empty.
const QEvent::Type kLinesPending = static_cast<QEvent::Type>(QEvent::registerEventType());

// The size of the original dialog template, in pixels.
constexpr int kDefaultWidth = 420;
constexpr int kDefaultHeight = 260;
// The platform's "minimised" coordinate, which a saved position may hold.
constexpr int kMinimisedCoordinate = -32000;
// Each line's height at the least, and the text's distance from the left.
constexpr int kLineHeight = 16;
constexpr int kTextIndent = 2;
// How long a window moved by its title bar must rest before it snaps.
constexpr int kSettleMs = 150;

// The kind whose colour code a line carries; an unknown code is a normal line.
int kindOf(const Foundation::EString& code) {
    for (int kind = PlayerLog::Normal; kind <= PlayerLog::Station; ++kind) {
        if (code == PlayerLog::colourCode(kind)) {
            return kind;
        }
    }
    return PlayerLog::Normal;
}

// Lays `text` out in lines at most `width` wide: at word boundaries where it
// can, anywhere in a word longer than the width (an address).
void layOut(QTextLayout& layout, int width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
}

// Draws a line in its kind's colour pair of the list's palette: the row
// filled with the background, the text wrapped at the list's width. A
// selected line takes the palette's highlight instead.
class LogLineDelegate : public QStyledItemDelegate {
public:
    explicit LogLineDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const LogColourPair colours =
            logColours(option.palette, index.data(LogLineModel::KindRole).toInt());
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        painter->save();
        painter->fillRect(option.rect, selected ? option.palette.color(QPalette::Highlight)
                                                : colours.background);
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : colours.text);
        QTextLayout layout(index.data(Qt::DisplayRole).toString(), option.font);
        layOut(layout, textWidth());
        const qreal height = layout.boundingRect().height();
        const QPointF origin(option.rect.left() + kTextIndent,
                             option.rect.top() + (option.rect.height() - height) / 2);
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            painter->drawText(origin + line.position() + QPointF(0, line.ascent()),
                              layout.text().mid(line.textStart(), line.textLength()));
        }
        painter->restore();
    }

    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const override {
        const QString text = index.data(Qt::DisplayRole).toString();
        // Most lines fit: measuring is cheaper than laying out, and every
        // line is sized again at each new width.
        int height = option.fontMetrics.height();
        if (option.fontMetrics.horizontalAdvance(text) > textWidth()) {
            QTextLayout layout(text, option.font);
            layOut(layout, textWidth());
            height = static_cast<int>(std::ceil(layout.boundingRect().height()));
        }
        return {textWidth() + 2 * kTextIndent, std::max(kLineHeight, height + 2)};
    }

private:
    [[nodiscard]] int textWidth() const {
        return std::max(1, view_->viewport()->width() - 2 * kTextIndent);
    }

    QListView* view_;
};

// The list: each mouse press, move and release is the list's first, then
// the window's (dragging and the context menu work over it); a double click
// maximises the window or restores it; the copy keys copy whole lines.
class LogListView : public QListView {
public:
    using MouseHandler = std::function<void(QMouseEvent*)>;
    LogListView(QWidget* parent, MouseHandler mouse, std::function<void()> doubleClick,
                std::function<void()> copy)
        : QListView(parent), mouse_(std::move(mouse)), doubleClick_(std::move(doubleClick)),
          copy_(std::move(copy)) {}

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // The list's own copy takes the current line alone.
        if (event->matches(QKeySequence::Copy)) {
            copy_();
            event->accept();
            return;
        }
        QListView::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        QListView::mousePressEvent(event);
        mouse_(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        QListView::mouseMoveEvent(event);
        mouse_(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        QListView::mouseReleaseEvent(event);
        mouse_(event);
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            doubleClick_();
        }
    }

private:
    MouseHandler mouse_;
    std::function<void()> doubleClick_;
    std::function<void()> copy_;
};

} // namespace

SnapResult snapToWindow(const QRect& dragged, const QRect& target) {
    const int left = target.x();
    const int top = target.y();
    const int right = target.x() + target.width();
    const int bottom = target.y() + target.height();
    QRect moved = dragged;
    const auto rightOf = [&moved] { return moved.x() + moved.width(); };
    const auto bottomOf = [&moved] { return moved.y() + moved.height(); };
    if (!(rightOf() > left - kSnapDistance && moved.x() < right + kSnapDistance &&
          bottomOf() > top - kSnapDistance && moved.y() < bottom + kSnapDistance)) {
        return {dragged, false};
    }
    bool snapped = false;
    const auto tryMove = [&](int distance, bool vertical) {
        if (std::abs(distance) < kSnapDistance) {
            moved.translate(vertical ? 0 : distance, vertical ? distance : 0);
            snapped = true;
        }
    };
    tryMove(top - moved.y(), true);
    tryMove(bottom - moved.y(), true);
    tryMove(top - bottomOf(), true);
    tryMove(bottom - bottomOf(), true);
    tryMove(left - moved.x(), false);
    tryMove(left - rightOf(), false);
    tryMove(right - moved.x(), false);
    tryMove(right - rightOf(), false);
    return {moved, snapped};
}

// ---------------------------------------------------------------------------
// LogLineModel

int LogLineModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant LogLineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) {
        return {};
    }
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.shown;
    case KindRole:
        return row.kind;
    default:
        return {};
    }
}

void LogLineModel::append(const std::vector<LogLine>& lines) {
    if (lines.empty()) {
        return;
    }
    const int first = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(lines.size()) - 1);
    rows_.reserve(rows_.size() + lines.size());
    for (const LogLine& line : lines) {
        Row row;
        // A list row holds one line: a line break would hide the rest.
        row.shown = toQString(line.time + line.text);
        row.shown.replace(QLatin1Char('\n'), QLatin1Char(' '))
            .replace(QLatin1Char('\r'), QLatin1Char(' '));
        row.kind = kindOf(line.colour);
        rows_.push_back(std::move(row));
    }
    endInsertRows();
}

void LogLineModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

QStringList LogLineModel::lines() const {
    QStringList result;
    result.reserve(static_cast<qsizetype>(rows_.size()));
    for (const Row& row : rows_) {
        result.push_back(row.shown);
    }
    return result;
}

// ---------------------------------------------------------------------------
// LogWindow

LogWindow::LogWindow(QWidget* parent, const Foundation::EConfig& language)
    : QWidget(parent, Qt::Tool), language_(language) {
    setObjectName(QStringLiteral("logWindow"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    // The menu opens when the right button comes up, over the list too.
    setContextMenuPolicy(Qt::PreventContextMenu);

    model_ = new LogLineModel(this);
    view_ = new LogListView(
        this, [this](QMouseEvent* event) { handleMouse(event); },
        [this] {
            if (isMaximized()) {
                showNormal();
            } else {
                showMaximized();
            }
        },
        [this] { copySelection(); });
    view_->setObjectName(QStringLiteral("logView"));
    view_->setModel(model_);
    view_->setItemDelegate(new LogLineDelegate(view_));
    // Rows are as tall as their wrapped text, laid out again at each width.
    view_->setUniformItemSizes(false);
    view_->setResizeMode(QListView::Adjust);
    view_->setLayoutMode(QListView::Batched);
    view_->setWordWrap(true);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view_->setFocusPolicy(Qt::StrongFocus);
    view_->setContextMenuPolicy(Qt::PreventContextMenu);

    // Ctrl+C wherever the focus is in the window.
    auto* copy = new QAction(this);
    copy->setObjectName(QStringLiteral("copyShortcut"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &LogWindow::copySelection);
    addAction(copy);
    retranslate();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(kSettleMs);
    connect(&settleTimer_, &QTimer::timeout, this, &LogWindow::snapWhereItIs);

    resize(kDefaultWidth, kDefaultHeight);
    size_ = size();
    centerOnScreen(*this);
    position_ = pos();
}

LogWindow::~LogWindow() = default;

void LogWindow::logLine(const LogLine& line) {
    bool wake = false;
    {
        const std::lock_guard<std::mutex> guard(pendingLock_);
        pending_.push_back(line);
        wake = !wakeQueued_;
        wakeQueued_ = true;
    }
    if (wake) {
        QCoreApplication::postEvent(this, new QEvent(kLinesPending));
    }
}

void LogWindow::addLine(const Foundation::EString& text) {
    // Through the pending list, so it stays behind lines already queued.
    logLine(PlayerLog::makeLine(PlayerLog::Normal, text));
    drainPending();
}

QStringList LogWindow::lines() const {
    return model_->lines();
}

void LogWindow::retranslate() {
    setWindowTitle(uiText(language_, u"Dialogs/Log/Title"));
    setAccessibleName(windowTitle());
    view_->setAccessibleName(uiText(language_, u"Dialogs/Log/List"));
}

QStringList LogWindow::selectedLines() const {
    QModelIndexList selected = view_->selectionModel()->selectedRows();
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList result;
    for (const QModelIndex& index : selected) {
        result.push_back(index.data(Qt::DisplayRole).toString());
    }
    return result;
}

void LogWindow::copySelection() {
    const QStringList chosen = selectedLines();
    if (!chosen.isEmpty()) {
        QGuiApplication::clipboard()->setText(chosen.join(QLatin1Char('\n')));
    }
}

void LogWindow::clear() {
    model_->clear();
    if (wanted_) {
        scrollToEnd();
    }
}

bool LogWindow::saveLines(const QString& path, QString* error) const {
    QByteArray bytes;
    for (const QString& line : model_->lines()) {
        bytes += line.toUtf8();
        bytes += '\n';
    }
    QFile file(path);
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(bytes) == bytes.size() && file.flush();
    if (!written && error != nullptr) {
        *error = file.errorString();
    }
    return written;
}

void LogWindow::saveToFile() {
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("saveLogDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(uiText(language_, u"Dialogs/Log/TextFiles"));
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const QString path = dialog.selectedFiles().constFirst();
    QString error;
    if (!saveLines(path, &error)) {
        // The system's own words for what went wrong, with the file's name.
        showMessageBox(this, windowTitle(), path + QStringLiteral("\n") + error,
                       QMessageBox::Warning);
    }
}

QPoint LogWindow::getPosition() const {
    return position_;
}

QSize LogWindow::getSize() const {
    return size_;
}

void LogWindow::setPlacement(QPoint position, QSize size) {
    if (size.width() != 0 && size.height() != 0) {
        resize(size);
        size_ = size;
    }
    if (position.x() == kMinimisedCoordinate || position.y() == kMinimisedCoordinate) {
        centerOnScreen(*this);
    } else {
        placeOnScreen(*this, position);
    }
    position_ = pos();
}

void LogWindow::moveDocked(QPoint position) {
    move(position);
    position_ = pos();
}

void LogWindow::setAlwaysOnTop(bool onTop) {
    if (onTop == alwaysOnTop_) {
        return;
    }
    alwaysOnTop_ = onTop;
    // Changing a flag hides a shown window; put it back where it was.
    const bool shown = isVisible();
    const QRect placed = geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (shown) {
        setGeometry(placed);
        show();
    }
}

void LogWindow::showLog() {
    wanted_ = true;
    retranslate();
    drainPending();
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
    scrollToEnd();
    postMenuRefresh();
}

void LogWindow::hideLog() {
    wanted_ = false;
    dragging_ = false;
    hide();
    postMenuRefresh();
}

bool LogWindow::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
        if (!isMinimized()) {
            position_ = pos();
        }
        if (!dragging_) {
            settleTimer_.start();
        }
        break;
    case QEvent::Resize:
        if (!isMinimized()) {
            size_ = size();
        }
        break;
    case QEvent::Close:
        // The close box hides the window: the log and its lines stay.
        event->ignore();
        hideLog();
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        if (handleMouse(event)) {
            return true;
        }
        break;
    default:
        if (event->type() == kLinesPending) {
            drainPending();
            return true;
        }
        break;
    }
    return QWidget::event(event);
}

bool LogWindow::handleMouse(QEvent* event) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint cursor = mouse->globalPosition().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton || isMaximized()) {
            return false;
        }
        dragging_ = true;
        grabOffset_ = cursor - frameGeometry().topLeft();
        return true;
    case QEvent::MouseMove:
        if (!dragging_ || !mouse->buttons().testFlag(Qt::LeftButton)) {
            dragging_ = false;
            return false;
        }
        placeSnapped(cursor - grabOffset_);
        return true;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::LeftButton && dragging_) {
            dragging_ = false;
            return true;
        }
        if (mouse->button() == Qt::RightButton) {
            showContextMenu(cursor);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void LogWindow::showContextMenu(QPoint globalPosition) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("logMenu"));
    menu->setAccessibleName(windowTitle());
    menu->setAttribute(Qt::WA_DeleteOnClose);

    QAction* copy = menu->addAction(uiText(language_, u"Dialogs/Log/Copy"));
    copy->setObjectName(QStringLiteral("copyLogAction"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(view_->selectionModel()->hasSelection());
    connect(copy, &QAction::triggered, this, &LogWindow::copySelection);
    QAction* selectAll = menu->addAction(uiText(language_, u"Dialogs/Log/SelectAll"));
    selectAll->setObjectName(QStringLiteral("selectAllLogAction"));
    selectAll->setShortcut(QKeySequence::SelectAll);
    selectAll->setEnabled(model_->rowCount() > 0);
    connect(selectAll, &QAction::triggered, view_, &QListView::selectAll);
    menu->addSeparator();
    QAction* onTop = menu->addAction(uiText(language_, u"Dialogs/Log/AlwaysOnTop"));
    onTop->setObjectName(QStringLiteral("alwaysOnTopAction"));
    onTop->setCheckable(true);
    onTop->setChecked(alwaysOnTop_);
    // Queued: the flag change re-creates the window the menu belongs to, and
    // saving runs a dialog of its own; both wait until the menu has gone.
    connect(
        onTop, &QAction::triggered, this, [this] { setAlwaysOnTop(!alwaysOnTop_); },
        Qt::QueuedConnection);
    QAction* clearAction = menu->addAction(uiText(language_, u"Dialogs/Log/Clear"));
    clearAction->setObjectName(QStringLiteral("clearLogAction"));
    connect(clearAction, &QAction::triggered, this, &LogWindow::clear);
    QAction* save = menu->addAction(uiText(language_, u"Dialogs/Log/Save"));
    save->setObjectName(QStringLiteral("saveLogAction"));
    connect(save, &QAction::triggered, this, &LogWindow::saveToFile, Qt::QueuedConnection);
    menu->addSeparator();
    QAction* close = menu->addAction(uiText(language_, u"Dialogs/Log/Close"));
    close->setObjectName(QStringLiteral("closeLogAction"));
    connect(close, &QAction::triggered, this, &LogWindow::hideLog);

    menu->popup(globalPosition);
}

void LogWindow::placeSnapped(QPoint topLeft) {
    if (mainWindow_ == nullptr || !mainWindow_->isVisible()) {
        move(topLeft);
        return;
    }
    const QRect frame = frameGeometry();
    const QRect proposed(topLeft, frame.size());
    const SnapResult result = snapToWindow(proposed, mainWindow_->frameGeometry());
    if (result.rect.topLeft() != frame.topLeft()) {
        move(result.rect.topLeft());
    }
    if (result.snapped != snapped_) {
        snapped_ = result.snapped;
        QCoreApplication::postEvent(
            mainWindow_,
            new WindowEvent(snapped_ ? WindowEventId::LogDocked : WindowEventId::LogUndocked, 0));
    }
}

void LogWindow::snapWhereItIs() {
    // A maximised or minimised window stays where the window system put it.
    if (!isVisible() || dragging_ ||
        (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) != 0) {
        return;
    }
    placeSnapped(frameGeometry().topLeft());
}

void LogWindow::drainPending() {
    std::vector<LogLine> lines;
    {
        const std::lock_guard<std::mutex> guard(pendingLock_);
        lines.swap(pending_);
        wakeQueued_ = false;
    }
    if (lines.empty()) {
        return;
    }
    model_->append(lines);
    if (wanted_) {
        scrollToEnd();
    }
}

void LogWindow::scrollToEnd() {
    view_->scrollToBottom();
}

void LogWindow::postMenuRefresh() {
    if (mainWindow_ != nullptr) {
        QCoreApplication::postEvent(mainWindow_, new WindowEvent(WindowEventId::MenusChanged, 0));
    }
}

} // namespace UI
