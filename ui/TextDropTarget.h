#pragma once

#include <QString>
#include <optional>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace UI {

// What the main window takes from a drag: its plain text, as it is (a link
// from a web browser, an address from an editor). Nothing when the drag
// carries local files or its text only names files: those are not streams.
[[nodiscard]] std::optional<QString> droppableText(const QMimeData* data);

// The main window's drag handlers: they accept a drag with droppable text
// and refuse any other. Copy is asked for where the source allows it, so an
// editor the text came from keeps it.
void acceptTextDrag(QDragMoveEvent& event);
// The dropped text, or nothing (the drop refused) when it carries none.
[[nodiscard]] std::optional<QString> takeDroppedText(QDropEvent& event);

} // namespace UI
