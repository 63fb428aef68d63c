#pragma once

#include "core/LanguageDefaults.h"
#include "core/PlayerLog.h"

#include <QAbstractListModel>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <mutex>
#include <vector>

class QListView;
class QMenu;

namespace UI {

// Where a window dragged near the main window comes to rest. Rectangles are
// outer window rectangles; right and bottom are x + width and y + height.
struct SnapResult {
    QRect rect;
    bool snapped = false;
};

// The distance, in pixels, below which an edge of the dragged window jumps
// to an edge of the main window.
inline constexpr int kSnapDistance = 10;

// Snaps `dragged` to the edges of `target`: nothing when it is more than
// kSnapDistance away from the target on any side; otherwise it moves up or
// down to the first horizontal edge pair closer than kSnapDistance (its top
// to the target's top, then to the target's bottom, then its bottom to the
// target's top and bottom), and then left or right in the same way, each
// test seeing the earlier moves. Snapped when any move took place.
[[nodiscard]] SnapResult snapToWindow(const QRect& dragged, const QRect& target);

// The log's lines as the list shows them. UI thread only.
class LogLineModel : public QAbstractListModel {
    Q_OBJECT

public:
    // The line's kind (PlayerLog::Colour) as an int: the delegate turns it
    // into colours of the list's palette.
    static constexpr int KindRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    void append(const std::vector<LogLine>& lines);
    void clear();
    // "HH:MM:SS :: text" of each line, without its colours.
    [[nodiscard]] QStringList lines() const;

private:
    struct Row {
        QString shown; // time and text
        int kind;
    };
    std::vector<Row> rows_;
};

// The log window: every line the player's log writes, with its time, each
// drawn in its kind's colour pair (logColours) and wrapped at the window's
// width, in a tool window of its own beside the main window. Lines can be
// selected (a click, Shift or Ctrl and a click, Ctrl+A; a drag moves the
// window) and copied with Ctrl+C or the context menu. Lines arrive on any thread (logLine) and are
// shown on the UI thread; bursts are drawn in one go. Dragged near the main window it snaps to its
// edges and tells the main window (LogDocked, LogUndocked), which then takes it along when it
// moves.
class LogWindow : public QWidget, public LogSink {
    Q_OBJECT

public:
    // `language` gives the texts and must outlive the window.
    explicit LogWindow(QWidget* parent = nullptr,
                       const Foundation::EConfig& language = defaultLanguage());
    ~LogWindow() override;

    // LogSink: any thread, never blocks on the UI thread.
    void logLine(const LogLine& line) override;

    // Adds a line directly (UI thread): the start-up line.
    void addLine(const Foundation::EString& text);

    // The lines shown so far, "HH:MM:SS :: text" each (UI thread).
    [[nodiscard]] QStringList lines() const;
    // Empties the list; the lines still queued come after.
    void clear();
    // The selected lines, in the list's order, "HH:MM:SS :: text" each.
    [[nodiscard]] QStringList selectedLines() const;
    // Puts the selected lines on the clipboard, one per line; nothing when
    // none is selected.
    void copySelection();
    // Reads the window's texts from the language again (a language chosen
    // since shows from the next opening on).
    void retranslate();
    // Writes every line shown, without its colours, each ending in "\n", as
    // UTF-8 into `path`, replacing the file. False, with the system's reason
    // in `error` when given, when it cannot be written.
    [[nodiscard]] bool saveLines(const QString& path, QString* error = nullptr) const;
    // "Save to File": asks for a name and saves there.
    void saveToFile();

    void setMainWindow(QWidget* window) { mainWindow_ = window; }
    [[nodiscard]] QPoint getPosition() const;
    [[nodiscard]] QSize getSize() const;
    // The saved place and size (no size: the current one). A place where
    // the window would not be fully on a screen (saved under another scale
    // factor, on a screen since taken away) gives way to the middle of the
    // primary screen.
    void setPlacement(QPoint position, QSize size);
    // Where the main window takes a docked log: exactly there, on a screen
    // or not, as the two move as one.
    void moveDocked(QPoint position);
    void setAlwaysOnTop(bool onTop);
    [[nodiscard]] bool alwaysOnTop() const { return alwaysOnTop_; }
    // Whether the window is shown, as the user left it: set by showLog,
    // cleared by hideLog (also when the main window goes to the tray).
    [[nodiscard]] bool isWanted() const { return wanted_; }
    // Whether the window sits against the main window's edges.
    [[nodiscard]] bool isSnapped() const { return snapped_; }
    void showLog();
    void hideLog();

protected:
    bool event(QEvent* event) override;

private:
    void drainPending();
    void scrollToEnd();
    void postMenuRefresh();
    // The mouse over the window or its list: dragging, the context menu.
    bool handleMouse(QEvent* event);
    void showContextMenu(QPoint globalPosition);
    // Snaps the window's outer rectangle placed at `topLeft` and moves it
    // there; tells the main window when it docks or leaves.
    void placeSnapped(QPoint topLeft);
    void snapWhereItIs();

    // UI thread only, as is everything below but the pending list.
    const Foundation::EConfig& language_;
    LogLineModel* model_ = nullptr;
    QListView* view_ = nullptr;
    QWidget* mainWindow_ = nullptr;
    bool alwaysOnTop_ = false;
    bool wanted_ = false;
    bool snapped_ = false;
    // A drag with the left button, by the window's surface or its list: the
    // cursor's offset from the window's top-left corner when it began.
    bool dragging_ = false;
    QPoint grabOffset_;
    // A move by the title bar is the window system's: the window snaps once
    // it has come to rest.
    QTimer settleTimer_;
    // Remembered on every move (not while minimised) and resize, so a window
    // closed minimised still saves where it was.
    QPoint position_;
    QSize size_;

    // Guards pending_ and wakeQueued_. logLine appends from any thread and
    // posts one wake-up while the list goes from empty to busy; the UI
    // thread drains it.
    std::mutex pendingLock_;
    std::vector<LogLine> pending_;
    bool wakeQueued_ = false;
};

} // namespace UI
