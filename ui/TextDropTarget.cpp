#include "ui/TextDropTarget.h"

#include "ui/MainWindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace UI {

namespace {

// Whether every line of the text is a file:// address (what a file manager
// offers as text besides its list of files).
bool namesOnlyFiles(const QString& text) {
    bool anyLine = false;
    for (const QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        if (!QUrl(trimmed.toString()).isLocalFile()) {
            return false;
        }
        anyLine = true;
    }
    return anyLine;
}

} // namespace

std::optional<QString> droppableText(const QMimeData* data) {
    if (data == nullptr || !data->hasText()) {
        return std::nullopt;
    }
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile()) {
                return std::nullopt;
            }
        }
    }
    QString text = data->text();
    if (text.isEmpty() || namesOnlyFiles(text)) {
        return std::nullopt;
    }
    return text;
}

void acceptTextDrag(QDragMoveEvent& event) {
    if (!droppableText(event.mimeData())) {
        event.ignore();
        return;
    }
    if (event.possibleActions().testFlag(Qt::CopyAction)) {
        event.setDropAction(Qt::CopyAction);
        event.accept();
    } else {
        event.acceptProposedAction();
    }
}

std::optional<QString> takeDroppedText(QDropEvent& event) {
    std::optional<QString> text = droppableText(event.mimeData());
    if (!text) {
        event.ignore();
        return std::nullopt;
    }
    if (event.possibleActions().testFlag(Qt::CopyAction)) {
        event.setDropAction(Qt::CopyAction);
        event.accept();
    } else {
        event.acceptProposedAction();
    }
    return text;
}

// ---------------------------------------------------------------------------
// The main window's side

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    acceptTextDrag(*event);
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
    acceptTextDrag(*event);
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (const std::optional<QString> text = takeDroppedText(*event)) {
        onTextDropped(*text);
    }
}

} // namespace UI
