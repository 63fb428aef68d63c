#include "ui/ProgramIcons.h"

#include <QString>

namespace UI {

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QIcon loadIcon(const QString& stem) {
    QIcon icon;
    for (const int size : kSizes) {
        icon.addFile(QStringLiteral(":/icons/%1-%2.png").arg(stem).arg(size), QSize(size, size));
    }
    return icon;
}

} // namespace

QIcon programIcon(ProgramIcon which) {
    // Built once, so that comparing cache keys tells which icon is shown.
    static const QIcon normal = loadIcon(QStringLiteral("kestrova"));
    static const QIcon recording = loadIcon(QStringLiteral("kestrova-recording"));
    return which == ProgramIcon::Recording ? recording : normal;
}

} // namespace UI
