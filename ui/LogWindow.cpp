#include "ui/LogWindow.h"

#include "ui/DesktopActions.h"
#include "ui/QtText.h"
#include "ui/WindowEvents.h"
#include "ui/WindowPlacement.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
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

// "tttttt_bbbbbb": text and background colour; the normal pair when the
// code is not of that form.
void parseColours(const Foundation::EString& code, QRgb& text, QRgb& background) {
    text = 0x303030;
    background = 0xffffff;
    const QString value = toQString(code);
    if (value.size() != 13 || value.at(6) != QLatin1Char('_')) {
        return;
    }
    bool textOk = false;
    bool backgroundOk = false;
    const uint textRgb = value.left(6).toUInt(&textOk, 16);
    const uint backgroundRgb = value.mid(7).toUInt(&backgroundOk, 16);
    if (textOk && backgroundOk) {
        text = textRgb;
        background = backgroundRgb;
    }
}

// Draws a line as its colour pair says: the row filled with the background,
// the text on one line, vertically centred. Selection and focus are not
// drawn: the list is something to read, not to pick from.
class LogLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        painter->fillRect(option.rect,
                          index.data(LogLineModel::BackgroundColourRole).value<QColor>());
        painter->setPen(index.data(LogLineModel::TextColourRole).value<QColor>());
        painter->setFont(option.font);
        const QRect textRect = option.rect.adjusted(kTextIndent, 0, 0, 0);
        painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

    [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const override {
        const QString text = index.data(Qt::DisplayRole).toString();
        return {option.fontMetrics.horizontalAdvance(text) + 2 * kTextIndent,
                std::max(kLineHeight, option.fontMetrics.height() + 2)};
    }
};

// The list: each mouse press, move and release is the list's first, then
// the window's (dragging and the context menu work over it); a double click
// maximises the window or restores it.
class LogListView : public QListView {
public:
    using MouseHandler = std::function<void(QMouseEvent*)>;
    LogListView(QWidget* parent, MouseHandler mouse, std::function<void()> doubleClick)
        : QListView(parent), mouse_(std::move(mouse)), doubleClick_(std::move(doubleClick)) {}

protected:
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
    case TextColourRole:
        return QColor::fromRgb(row.text);
    case BackgroundColourRole:
        return QColor::fromRgb(row.background);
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
        parseColours(line.colour, row.text, row.background);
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

LogWindow::LogWindow(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("logWindow"));
    setWindowTitle(QStringLiteral("Log Window"));
    setAccessibleName(windowTitle());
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
        });
    view_->setObjectName(QStringLiteral("logView"));
    view_->setAccessibleName(QStringLiteral("Log"));
    view_->setModel(model_);
    view_->setItemDelegate(new LogLineDelegate(view_));
    view_->setUniformItemSizes(true);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->setContextMenuPolicy(Qt::PreventContextMenu);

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
    dialog.setNameFilter(QStringLiteral("Text files (*.txt)"));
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
    menu->setAccessibleName(QStringLiteral("Log Window"));
    menu->setAttribute(Qt::WA_DeleteOnClose);

    QAction* onTop = menu->addAction(QStringLiteral("Always On Top"));
    onTop->setObjectName(QStringLiteral("alwaysOnTopAction"));
    onTop->setCheckable(true);
    onTop->setChecked(alwaysOnTop_);
    // Queued: the flag change re-creates the window the menu belongs to, and
    // saving runs a dialog of its own; both wait until the menu has gone.
    connect(
        onTop, &QAction::triggered, this, [this] { setAlwaysOnTop(!alwaysOnTop_); },
        Qt::QueuedConnection);
    QAction* clearAction = menu->addAction(QStringLiteral("Clear Log"));
    clearAction->setObjectName(QStringLiteral("clearLogAction"));
    connect(clearAction, &QAction::triggered, this, &LogWindow::clear);
    QAction* save = menu->addAction(QStringLiteral("Save to File"));
    save->setObjectName(QStringLiteral("saveLogAction"));
    connect(save, &QAction::triggered, this, &LogWindow::saveToFile, Qt::QueuedConnection);
    menu->addSeparator();
    QAction* close = menu->addAction(QStringLiteral("Close Window"));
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
