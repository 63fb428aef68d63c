#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace UI {

// One running desktop program per user and program folder. The first start
// listens on a local socket named for the user and the folder; a later start
// sends its addresses there and exits, and the running one plays them.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `key` tells program folders apart (two portable installs run side by side).
    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another instance took the addresses (this one should exit);
    // false when this one is now the running instance (or none answered and
    // the socket was taken over from a crashed one).
    [[nodiscard]] bool handOverTo(const QStringList& addresses);

    [[nodiscard]] QString serverName() const { return name_; }

signals:
    // Addresses a later start handed over (possibly none: just show the window).
    void addressesReceived(const QStringList& addresses);

private:
    void readConnection();

    QString name_;
    QLocalServer* server_ = nullptr;
};

} // namespace UI
