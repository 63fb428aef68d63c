#pragma once

#include "core/PlayerLog.h"

#include <QPoint>
#include <QSize>
#include <QWidget>
#include <mutex>
#include <vector>

class QPlainTextEdit;

namespace UI {

// The log window: every line the player's log writes, with its time, in a
// window of its own beside the main window. Lines arrive on any thread
// (logLine) and are shown on the UI thread; bursts are drawn in one go.
class LogWindow : public QWidget, public LogSink {
    Q_OBJECT

public:
    explicit LogWindow(QWidget* parent = nullptr);
    ~LogWindow() override;

    // LogSink: any thread, never blocks on the UI thread.
    void logLine(const LogLine& line) override;

    // Adds a line directly (UI thread): the start-up line.
    void addLine(const Foundation::EString& text);

    // The lines shown so far, "HH:MM:SS :: text" each (UI thread).
    [[nodiscard]] QStringList lines() const;

    void setMainWindow(QWidget* window) { mainWindow_ = window; }
    [[nodiscard]] QPoint getPosition() const;
    [[nodiscard]] QSize getSize() const;
    void setPlacement(QPoint position, QSize size);
    void setAlwaysOnTop(bool onTop);
    [[nodiscard]] bool alwaysOnTop() const { return alwaysOnTop_; }
    // Whether the user wants it shown; stays true while the main window is
    // hidden in the tray.
    [[nodiscard]] bool isWanted() const { return wanted_; }
    void showLog();
    void hideLog();

protected:
    bool event(QEvent* event) override;

private:
    void drainPending();
    void scrollToEnd();
    void postMenuRefresh();

    // UI thread only, as is everything below but the pending list.
    QPlainTextEdit* view_ = nullptr;
    QWidget* mainWindow_ = nullptr;
    bool alwaysOnTop_ = false;
    bool wanted_ = false;
    int lineCount_ = 0;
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
