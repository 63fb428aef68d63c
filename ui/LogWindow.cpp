#include "ui/LogWindow.h"

#include "ui/DesktopActions.h"
#include "ui/QtText.h"
#include "ui/WindowEvents.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace UI {

namespace {

// Posted to the log window itself when its pending list stops being empty.
const QEvent::Type kLinesPending = static_cast<QEvent::Type>(QEvent::registerEventType());

// The size of the original dialog template, in pixels.
constexpr int kDefaultWidth = 420;
constexpr int kDefaultHeight = 260;
// The platform's "minimised" coordinate, which a saved position may hold.
constexpr int kMinimisedCoordinate = -32000;

// "tttttt_bbbbbb": text and background colour; false when the code is not
// of that form.
bool parseColours(const Foundation::EString& code, QColor& text, QColor& background) {
    const QString value = toQString(code);
    if (value.size() != 13 || value.at(6) != QLatin1Char('_')) {
        return false;
    }
    bool textOk = false;
    bool backgroundOk = false;
    const uint textRgb = value.left(6).toUInt(&textOk, 16);
    const uint backgroundRgb = value.mid(7).toUInt(&backgroundOk, 16);
    if (!textOk || !backgroundOk) {
        return false;
    }
    text = QColor::fromRgb(textRgb);
    background = QColor::fromRgb(backgroundRgb);
    return true;
}

} // namespace

LogWindow::LogWindow(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("logWindow"));
    setWindowTitle(QStringLiteral("Log Window"));
    setAccessibleName(windowTitle());
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);

    view_ = new QPlainTextEdit(this);
    view_->setObjectName(QStringLiteral("logView"));
    view_->setAccessibleName(QStringLiteral("Log"));
    view_->setReadOnly(true);
    view_->setUndoRedoEnabled(false);
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);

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
    QStringList result;
    result.reserve(lineCount_);
    QTextBlock block = view_->document()->firstBlock();
    for (int i = 0; i < lineCount_ && block.isValid(); ++i, block = block.next()) {
        result.push_back(block.text());
    }
    return result;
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
        move(position);
    }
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
    hide();
    postMenuRefresh();
}

bool LogWindow::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
        if (!isMinimized()) {
            position_ = pos();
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
    default:
        if (event->type() == kLinesPending) {
            drainPending();
            return true;
        }
        break;
    }
    return QWidget::event(event);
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
    QTextCursor cursor(view_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const LogLine& line : lines) {
        QTextCharFormat text;
        QTextBlockFormat block;
        QColor foreground;
        QColor background;
        // Normal lines keep the view's own colours, so a dark theme stays
        // readable; the marked ones carry theirs.
        if (!(line.colour == PlayerLog::colourCode(PlayerLog::Normal)) &&
            parseColours(line.colour, foreground, background)) {
            text.setForeground(foreground);
            block.setBackground(background);
        }
        if (lineCount_ == 0) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(text);
        } else {
            cursor.insertBlock(block, text);
        }
        // A line break would start a second block and split the line.
        QString shown = toQString(line.time + line.text);
        shown.replace(QLatin1Char('\n'), QLatin1Char(' '))
            .replace(QLatin1Char('\r'), QLatin1Char(' '));
        cursor.insertText(shown, text);
        ++lineCount_;
    }
    cursor.endEditBlock();
    if (wanted_) {
        scrollToEnd();
    }
}

void LogWindow::scrollToEnd() {
    QScrollBar* bar = view_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void LogWindow::postMenuRefresh() {
    if (mainWindow_ != nullptr) {
        QCoreApplication::postEvent(
            mainWindow_,
            new WindowEvent(WindowEventId::Refresh, static_cast<int>(RefreshPart::MenuBar)));
    }
}

} // namespace UI
