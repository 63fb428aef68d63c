#include "ui/DesktopUpdateUi.h"

#include "core/KestrovaCore.h"
#include "ui/DesktopActions.h"
#include "ui/QtText.h"
#include "ui/WindowEvents.h"

#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <memory>

namespace UI {

namespace {

// What a front end that cannot ask answers.
UpdateUi::Answer unasked(UpdateUi::Buttons buttons) {
    return buttons == UpdateUi::Buttons::Ok ? UpdateUi::Answer::Ok : UpdateUi::Answer::Cancel;
}

} // namespace

DesktopUpdateUi::DesktopUpdateUi(QObject* parent) : QObject(parent) {}

DesktopUpdateUi::~DesktopUpdateUi() {
    shutDown();
}

void DesktopUpdateUi::setTarget(QObject* target) {
    target_ = target;
}

void DesktopUpdateUi::shutDown() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        closed_ = true;
    }
    answered_.notify_all();
}

// The checking thread does not block the UI thread: it posts the question
// and waits on its own condition, which shutDown can end, instead of a
// blocking queued call that a UI thread joining the check would never run.
UpdateUi::Answer DesktopUpdateUi::showMessage(const Foundation::EString& text, Buttons buttons) {
    if (QThread::currentThread() == thread()) {
        return ask(text, buttons);
    }
    struct Pending {
        bool done = false;
        Answer answer = Answer::Cancel;
    };
    auto pending = std::make_shared<Pending>();
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (closed_) {
            return unasked(buttons);
        }
    }
    QMetaObject::invokeMethod(
        this,
        [this, pending, text, buttons] {
            const Answer answer = ask(text, buttons);
            {
                const std::lock_guard<std::mutex> guard(lock_);
                pending->done = true;
                pending->answer = answer;
            }
            answered_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> guard(lock_);
    answered_.wait(guard, [this, &pending] { return pending->done || closed_; });
    return pending->done ? pending->answer : unasked(buttons);
}

UpdateUi::Answer DesktopUpdateUi::ask(const Foundation::EString& text, Buttons buttons) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (closed_) {
            return unasked(buttons);
        }
    }
    const QMessageBox::StandardButton chosen = showMessageBox(
        qobject_cast<QWidget*>(target_.data()), toQString(KestrovaCore::kProductBanner),
        toQString(text), QMessageBox::Information,
        buttons == Buttons::Ok ? QMessageBox::StandardButtons(QMessageBox::Ok)
                               : QMessageBox::Ok | QMessageBox::Cancel);
    if (buttons == Buttons::Ok) {
        return Answer::Ok; // the one button, however the box was closed
    }
    return chosen == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
}

void DesktopUpdateUi::setPresetsTaker(std::function<void(std::unique_ptr<StationTree>)> taker) {
    presetsTaker_ = std::move(taker);
}

// The menus and a preset's play read the tree on the UI thread: the new one
// takes the old one's place there, and never while they read it.
void DesktopUpdateUi::presetsLoaded(std::unique_ptr<StationTree> presets) {
    // Queued calls take copies: the tree travels in a shared holder.
    auto holder = std::make_shared<std::unique_ptr<StationTree>>(std::move(presets));
    QMetaObject::invokeMethod(
        this,
        [this, holder] {
            if (presetsTaker_) {
                presetsTaker_(std::move(*holder));
            }
            if (QObject* target = target_.data()) {
                QCoreApplication::postEvent(target,
                                            new WindowEvent(WindowEventId::MenusChanged, 0));
            }
        },
        Qt::QueuedConnection);
}

void DesktopUpdateUi::openWebPage(const Foundation::EString& address) {
    QMetaObject::invokeMethod(
        this, [page = toQString(address)] { openExternally(page); }, Qt::QueuedConnection);
}

} // namespace UI
