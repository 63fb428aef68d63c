#pragma once

#include "core/UpdateUi.h"

#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace UI {

// The update checks' window on the desktop: messages become message boxes on
// the UI thread while the checking thread waits for the answer, a new
// presets tree is handed over on the UI thread and the main window asked to
// rebuild its menu bar, web pages open in the user's browser. Made on the UI
// thread; its operations are called on the checking thread.
class DesktopUpdateUi : public QObject, public UpdateUi {
    Q_OBJECT

public:
    explicit DesktopUpdateUi(QObject* parent = nullptr);
    ~DesktopUpdateUi() override;

    // Where presetsLoaded posts its Refresh event (the main window).
    void setTarget(QObject* target);
    // Takes each new presets tree on the UI thread (the core swaps it in).
    // Set on the UI thread before the checks start.
    void setPresetsTaker(std::function<void(std::unique_ptr<StationTree>)> taker);
    // From now on messages are answered at once without a box, so a check
    // that is stopped at shut-down never waits for the UI thread. UI thread.
    void shutDown();

    Answer showMessage(const Foundation::EString& text, Buttons buttons) override;
    void presetsLoaded(std::unique_ptr<StationTree> presets) override;
    void openWebPage(const Foundation::EString& address) override;

private:
    // The box itself, on the UI thread.
    Answer ask(const Foundation::EString& text, Buttons buttons);

    // Guards closed_ and the answers of waiting messages; answered_ wakes the
    // checking thread when its answer is in or when shutDown closed the door.
    std::mutex lock_;
    std::condition_variable answered_;
    bool closed_ = false;
    QPointer<QObject> target_; // read on the checking thread; set before checks start
    std::function<void(std::unique_ptr<StationTree>)> presetsTaker_; // UI thread
};

} // namespace UI
