// Text dropped onto the main window: what a drag may carry, and a dropped
// link playing on the whole program.
#include "core/MetaManager.h"
#include "player/StationSourceList.h"
#include "tests/ui/ProgramUnderTest.h"
#include "ui/MainWindow.h"
#include "ui/MenuCommands.h"
#include "ui/QtText.h"
#include "ui/TextDropTarget.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

struct Offer {
    const char* text;   // text/plain, or null for none
    const char* url;    // one address in the list of URLs, or null for none
    const char* played; // what the window takes, or null when refused
};

std::unique_ptr<QMimeData> mimeFor(const Offer& offer) {
    auto data = std::make_unique<QMimeData>();
    if (offer.url != nullptr) {
        data->setUrls({QUrl(QString::fromUtf8(offer.url))});
    }
    if (offer.text != nullptr) {
        data->setText(QString::fromUtf8(offer.text));
    }
    return data;
}

TEST(DroppableText, TextIsTakenAsItIsAndFilesAreRefused) {
    const Offer offers[] = {
        // A link from a web browser: its address as list and as text.
        {"http://127.0.0.1:8000/live", "http://127.0.0.1:8000/live", "http://127.0.0.1:8000/live"},
        // Selected text from an editor, not trimmed.
        {"  http://host/a.pls\n", nullptr, "  http://host/a.pls\n"},
        {"any words at all", nullptr, "any words at all"},
        // Files from a file manager, with or without their paths as text.
        {nullptr, "file:///home/me/song.mp3", nullptr},
        {"file:///home/me/song.mp3", "file:///home/me/song.mp3", nullptr},
        {"file:///home/me/a.mp3\r\nfile:///home/me/b.mp3\r\n", nullptr, nullptr},
        {"/home/me/song.mp3", "file:///home/me/song.mp3", nullptr},
        // A remote address beside a file address is still text.
        {"file:///a.mp3\nhttp://host/b", nullptr, "file:///a.mp3\nhttp://host/b"},
        {"", nullptr, nullptr},
        {nullptr, nullptr, nullptr},
    };
    for (const Offer& offer : offers) {
        const std::unique_ptr<QMimeData> data = mimeFor(offer);
        const std::optional<QString> taken = UI::droppableText(data.get());
        const std::optional<QString> wanted =
            offer.played == nullptr ? std::nullopt
                                    : std::optional<QString>(QString::fromUtf8(offer.played));
        EXPECT_EQ(taken, wanted) << (offer.text ? offer.text : "(no text)") << " | "
                                 << (offer.url ? offer.url : "(no url)");
    }
    EXPECT_FALSE(UI::droppableText(nullptr).has_value());
}

class DropTest : public ::testing::Test {
protected:
    // Drags `data` in and drops it on the window's middle, as the platform
    // does; whether enter and drop were accepted.
    std::pair<bool, bool> dragAndDrop(const QMimeData& data) {
        UI::MainWindow& window = program.window();
        const QPoint middle = window.rect().center();
        const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        QDragEnterEvent enter(middle, offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        QDropEvent drop(QPointF(middle), offered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &drop);
        EXPECT_TRUE(!drop.isAccepted() || drop.dropAction() == Qt::CopyAction);
        return {enter.isAccepted(), drop.isAccepted()};
    }

    UiTests::ProgramUnderTest program;
};

TEST_F(DropTest, ADroppedLinkPlaysAndADroppedFileDoesNot) {
    PROGRAM_UP(program);
    const std::string url = program.startStation("/dropped.mp3");
    ASSERT_FALSE(url.empty());
    EXPECT_TRUE(program.window().acceptDrops());

    const std::unique_ptr<QMimeData> file =
        mimeFor({"file:///tmp/song.mp3", "file:///tmp/song.mp3", nullptr});
    EXPECT_EQ(dragAndDrop(*file), std::make_pair(false, false));
    EXPECT_TRUE(program.core().sourceList().isEmpty());
    EXPECT_EQ(program.player().getState(), Player::StateStopped);

    // A station was known: the drop starts a new one without its texts.
    MetaManager::instance().setStation(u"http://127.0.0.1:9/old", u"Old Station",
                                       u"http://old.example/");
    const std::unique_ptr<QMimeData> link = mimeFor({url.c_str(), url.c_str(), nullptr});
    EXPECT_EQ(dragAndDrop(*link), std::make_pair(true, true));
    EXPECT_EQ(UI::toQString(program.core().sourceList().getCurrent()), QString::fromStdString(url));
    // Whatever the station tells of itself later, the old texts are gone.
    EXPECT_NE(UI::toQString(MetaManager::instance().stationTitle()), QStringLiteral("Old Station"));
    EXPECT_NE(UI::toQString(MetaManager::instance().stationUrl()),
              QStringLiteral("http://old.example/"));
    EXPECT_TRUE(program.waitForState(Player::StatePlaying));
    program.window().runCommand(UI::commandNumber(UI::Command::Stop));
    EXPECT_TRUE(program.waitForState(Player::StateStopped));
}

} // namespace
