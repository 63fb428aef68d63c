#include "ui/SingleInstance.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace UI {

namespace {

// A later start waits this long for the running one; a program that does not
// answer in time is taken for dead.
constexpr int kConnectTimeoutMs = 1000;
constexpr int kAnswerTimeoutMs = 2000;
constexpr char kAcknowledged = '1';
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

QString userPart() {
#ifdef Q_OS_UNIX
    return QString::number(getuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}

// Sends the addresses and waits for the running instance's answer.
bool sendTo(const QString& name, const QStringList& addresses) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(kConnectTimeoutMs)) {
        return false;
    }
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << addresses;
    socket.write(message);
    if (!socket.waitForBytesWritten(kAnswerTimeoutMs)) {
        return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(kAnswerTimeoutMs)) {
            return false;
        }
    }
    char answer = 0;
    const bool acknowledged = socket.getChar(&answer) && answer == kAcknowledged;
    socket.disconnectFromServer();
    return acknowledged;
}

} // namespace

SingleInstance::SingleInstance(const QString& key, QObject* parent) : QObject(parent) {
    const QByteArray folderHash =
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    name_ = QStringLiteral("kestrova-%1-%2").arg(userPart(), QString::fromLatin1(folderHash));
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOverTo(const QStringList& addresses) {
    if (server_ != nullptr) {
        return false; // already the running instance
    }
    if (sendTo(name_, addresses)) {
        return true;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::readConnection);
    if (server_->listen(name_)) {
        return false;
    }
    // The name is taken. Another start may have become the running instance
    // since we asked; only when that one does not answer either is the socket
    // a crashed program's leftover, removed so that this one takes over.
    if (server_->serverError() == QAbstractSocket::AddressInUseError) {
        if (sendTo(name_, addresses)) {
            delete server_;
            server_ = nullptr;
            return true;
        }
        QLocalServer::removeServer(name_);
        if (server_->listen(name_)) {
            return false;
        }
    }
    // No socket at all: run without receiving later starts' addresses, which
    // is better than not running.
    qWarning("kestrova: cannot listen on %s: %s", qPrintable(name_),
             qPrintable(server_->errorString()));
    return false;
}

void SingleInstance::readConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            QDataStream in(socket);
            in.setVersion(kStreamVersion);
            in.startTransaction();
            QStringList addresses;
            in >> addresses;
            if (!in.commitTransaction()) {
                return; // the rest is still on its way
            }
            socket->putChar(kAcknowledged);
            socket->flush();
            emit addressesReceived(addresses);
        });
    }
}

} // namespace UI
