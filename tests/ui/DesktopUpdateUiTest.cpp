#include "ui/DesktopUpdateUi.h"

#include "core/KestrovaCore.h"
#include "tests/ui/UiWait.h"
#include "ui/DesktopActions.h"
#include "ui/QtText.h"
#include "ui/WindowEvents.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace {

using Answer = UI::UpdateUi::Answer;
using Buttons = UI::UpdateUi::Buttons;

// A check's thread asking one question.
class Asking {
public:
    Asking(UI::DesktopUpdateUi& ui, Buttons buttons)
        : thread_([this, &ui, buttons] {
              answer_ = ui.showMessage(u"Presets updated.", buttons);
              done_ = true;
          }) {}
    ~Asking() { thread_.join(); }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;

    [[nodiscard]] bool done() const { return done_; }
    [[nodiscard]] Answer answer() const { return answer_; }

private:
    std::atomic<bool> done_{false};
    std::atomic<Answer> answer_{Answer::Cancel};
    std::thread thread_;
};

// What the box showed. The box runs its own event loop inside the wait for
// the answer, so it is looked for and clicked from a timer that loop runs.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

void clickWhenShown(QMessageBox::StandardButton clicked, std::optional<SeenBox>& seen) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, clicked, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            return;
        }
        seen = SeenBox{box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
        poll->deleteLater();
        box->button(clicked)->click();
    });
    poll->start();
}

TEST(DesktopUpdateUiTest, MessageFromACheckingThreadIsABoxOnTheUiThread) {
    struct Case {
        Buttons buttons;
        QMessageBox::StandardButton clicked;
        Answer expected;
    };
    const Case cases[] = {
        {Buttons::Ok, QMessageBox::Ok, Answer::Ok},
        {Buttons::OkCancel, QMessageBox::Ok, Answer::Ok},
        {Buttons::OkCancel, QMessageBox::Cancel, Answer::Cancel},
    };
    UI::DesktopUpdateUi ui;
    for (const Case& c : cases) {
        std::optional<SeenBox> seen;
        clickWhenShown(c.clicked, seen);
        Asking asking(ui, c.buttons);
        ASSERT_TRUE(UiTests::waitUntil([&asking] { return asking.done(); }));
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->caption, UI::toQString(KestrovaCore::kProductBanner));
        EXPECT_EQ(seen->text, QStringLiteral("Presets updated."));
        EXPECT_EQ(seen->icon, QMessageBox::Information);
        EXPECT_EQ(seen->buttons, c.buttons == Buttons::Ok
                                     ? QMessageBox::StandardButtons(QMessageBox::Ok)
                                     : QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(asking.answer(), c.expected);
    }
}

TEST(DesktopUpdateUiTest, AfterShutDownMessagesAreAnsweredAtOnce) {
    UI::DesktopUpdateUi ui;
    ui.shutDown();
    for (const auto& [buttons, expected] :
         {std::pair{Buttons::Ok, Answer::Ok}, std::pair{Buttons::OkCancel, Answer::Cancel}}) {
        std::optional<Answer> answer;
        std::thread([&, shown = buttons] { answer = ui.showMessage(u"late", shown); }).join();
        EXPECT_EQ(answer, expected);
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The UI thread stops the checks after the loop has ended: a question already
// waiting for it must not hold the check (and so the shut-down) for ever.
TEST(DesktopUpdateUiTest, ShutDownReleasesAQuestionTheUiThreadNeverRan) {
    UI::DesktopUpdateUi ui;
    std::atomic<bool> done{false};
    std::optional<Answer> answer;
    std::thread asking([&] {
        answer = ui.showMessage(u"question", Buttons::OkCancel);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // no events run here
    EXPECT_FALSE(done);
    ui.shutDown();
    asking.join(); // would hang if the question still waited for the UI thread
    EXPECT_EQ(answer, Answer::Cancel);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(DesktopUpdateUiTest, ANewPresetsTreeAndAWebPageReachTheUiThread) {
    class Target : public QObject {
    public:
        int menuChanges = 0;

    protected:
        bool event(QEvent* event) override {
            if (event->type() == static_cast<QEvent::Type>(UI::WindowEventId::MenusChanged)) {
                ++menuChanges;
                return true;
            }
            return QObject::event(event);
        }
    } target;
    QStringList opened;
    UI::setExternalOpener([&opened](const QString& page) { opened.push_back(page); });

    UI::DesktopUpdateUi ui;
    std::vector<std::unique_ptr<StationTree>> taken;
    std::vector<QThread*> takenOn;
    ui.setPresetsTaker([&](std::unique_ptr<StationTree> presets) {
        takenOn.push_back(QThread::currentThread());
        taken.push_back(std::move(presets));
    });
    ui.setTarget(&target);
    auto presets = std::make_unique<StationTree>();
    const StationTree* sent = presets.get();
    std::thread([&ui, &presets] {
        ui.presetsLoaded(std::move(presets));
        ui.openWebPage(u"http://127.0.0.1/download");
    }).join();
    // Only when the UI thread gets to it, never from the checking thread.
    EXPECT_TRUE(taken.empty());
    ASSERT_TRUE(UiTests::waitUntil([&] { return !opened.isEmpty() && target.menuChanges > 0; }));
    ASSERT_EQ(taken.size(), 1U);
    EXPECT_EQ(taken.front().get(), sent);
    EXPECT_EQ(takenOn.front(), QThread::currentThread());
    EXPECT_EQ(target.menuChanges, 1);
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://127.0.0.1/download")});
    UI::setExternalOpener({});
}

} // namespace
