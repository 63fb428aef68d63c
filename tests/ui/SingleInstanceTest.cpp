#include "ui/SingleInstance.h"

#include "tests/ui/UiWait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Every test its own folder key, so runs in parallel and leftovers of a
// crashed run do not meet.
QString freshKey() {
    return QStringLiteral("/tmp/kestrova-test-") +
           QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// A later start runs in a thread of its own: it blocks while it waits for the
// answer, which the running instance gives from this thread's event loop.
class LaterStart {
public:
    LaterStart(const QString& key, const QStringList& addresses)
        : thread_(QThread::create([this, key, addresses] {
              UI::SingleInstance later(key);
              handedOver_ = later.handOverTo(addresses);
              finished_ = true;
          })) {
        thread_->start();
    }
    ~LaterStart() { thread_->wait(); }
    LaterStart(const LaterStart&) = delete;
    LaterStart& operator=(const LaterStart&) = delete;

    // Runs this thread's events until the later start gave up or handed over.
    bool wait() {
        return UiTests::waitUntil([this] { return finished_.load(); });
    }
    [[nodiscard]] bool handedOver() const { return handedOver_; }

private:
    std::atomic<bool> handedOver_{false};
    std::atomic<bool> finished_{false};
    std::unique_ptr<QThread> thread_;
};

TEST(SingleInstanceTest, RunningInstanceReceivesALaterStartsAddresses) {
    const QString key = freshKey();
    UI::SingleInstance first(key);
    QSignalSpy received(&first, &UI::SingleInstance::addressesReceived);
    ASSERT_FALSE(first.handOverTo({}));

    const QStringList addresses{"http://127.0.0.1:8000/a b.pls", "", "mms://127.0.0.1/ü"};
    {
        LaterStart later(key, addresses);
        ASSERT_TRUE(later.wait());
        EXPECT_TRUE(later.handedOver());
    }
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), addresses);

    // A start without addresses only asks to show the window.
    {
        LaterStart later(key, {});
        ASSERT_TRUE(later.wait());
        EXPECT_TRUE(later.handedOver());
    }
    ASSERT_EQ(received.count(), 2);
    EXPECT_TRUE(received.at(1).at(0).toStringList().isEmpty());
}

TEST(SingleInstanceTest, SocketIsTheUsersOnly) {
    UI::SingleInstance first(freshKey());
    ASSERT_FALSE(first.handOverTo({}));
    const QString path = QDir::tempPath() + QLatin1Char('/') + first.serverName();
    ASSERT_TRUE(QFile::exists(path));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(path) & others, QFile::Permissions());
}

TEST(SingleInstanceTest, StaleSocketOfACrashedProgramIsTakenOver) {
    const QString key = freshKey();
    UI::SingleInstance starting(key);
    const QByteArray path =
        (QDir::tempPath() + QLatin1Char('/') + starting.serverName()).toLocal8Bit();

    // A socket file nobody listens on, as a killed program leaves it.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(stale, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stale);
    ASSERT_TRUE(QFile::exists(QString::fromLocal8Bit(path)));

    EXPECT_FALSE(starting.handOverTo({"http://127.0.0.1/x"}));

    QSignalSpy received(&starting, &UI::SingleInstance::addressesReceived);
    LaterStart later(key, {"http://127.0.0.1/y"});
    ASSERT_TRUE(later.wait());
    EXPECT_TRUE(later.handedOver());
    ASSERT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{"http://127.0.0.1/y"});
}

TEST(SingleInstanceTest, TwoProgramFoldersDoNotSeeEachOther) {
    UI::SingleInstance one(freshKey());
    UI::SingleInstance other(freshKey());
    EXPECT_NE(one.serverName(), other.serverName());
    QSignalSpy oneReceived(&one, &UI::SingleInstance::addressesReceived);
    EXPECT_FALSE(one.handOverTo({"http://127.0.0.1/one"}));
    EXPECT_FALSE(other.handOverTo({"http://127.0.0.1/other"}));
    QCoreApplication::processEvents();
    EXPECT_EQ(oneReceived.count(), 0);

    // The same folder gives the same name, whoever asks.
    EXPECT_EQ(UI::SingleInstance(QStringLiteral("/a")).serverName(),
              UI::SingleInstance(QStringLiteral("/a")).serverName());
}

} // namespace
