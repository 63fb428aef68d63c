#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>

namespace UiTests {

// What the answered box showed.
struct MessageBoxSeen {
    bool answered = false;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QPointer<QTimer> timer; // null once answered, given up or disarmed
};

// The message box in front: the active modal widget, or failing that any
// visible top-level box (a window-modal one on a platform without a modal
// stack).
inline QMessageBox* visibleMessageBox() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        return box;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// Answers the next message box with `button`: call it before the action that
// shows the box (which blocks in exec()); a timer polls for the box, records
// its text and caption, and clicks the button. `capturedText`, when given,
// receives the text and must outlive the answer. Gives up after `timeoutMs`.
// A test that expects no box checks !answered and calls disarm, so the
// armed timer cannot answer a later test's box.
//
//   auto seen = UiTests::answerNextMessageBox(QMessageBox::Yes);
//   window.exitCommand();                 // shows the box, returns after
//   EXPECT_TRUE(seen->answered);
inline std::shared_ptr<MessageBoxSeen> answerNextMessageBox(QMessageBox::StandardButton button,
                                                            QString* capturedText = nullptr,
                                                            int timeoutMs = 10000) {
    auto seen = std::make_shared<MessageBoxSeen>();
    auto* timer = new QTimer(QCoreApplication::instance());
    seen->timer = timer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [seen, button, capturedText, timer, deadline = QDeadlineTimer(timeoutMs)] {
                         QMessageBox* box = visibleMessageBox();
                         if (box == nullptr) {
                             if (deadline.hasExpired()) {
                                 timer->deleteLater();
                             }
                             return;
                         }
                         timer->stop();
                         timer->deleteLater();
                         seen->answered = true;
                         seen->caption = box->windowTitle();
                         seen->text = box->text();
                         seen->icon = box->icon();
                         if (capturedText != nullptr) {
                             *capturedText = seen->text;
                         }
                         if (QAbstractButton* choice = box->button(button)) {
                             choice->click();
                         } else {
                             box->done(button);
                         }
                     });
    timer->start();
    return seen;
}

// Stops an answer that is still waiting for its box.
inline void disarm(const std::shared_ptr<MessageBoxSeen>& seen) {
    if (seen && seen->timer) {
        seen->timer->stop();
        delete seen->timer.data();
    }
}

} // namespace UiTests
