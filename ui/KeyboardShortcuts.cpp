#include "ui/KeyboardShortcuts.h"

#include "ui/MenuBar.h"

#include <QAction>
#include <QMenu>
#include <QShortcutEvent>
#include <QWidget>
#include <array>

namespace UI {

namespace {

// The window's action for a key and the menu items showing the same key send
// the same command. Where both are live (the menu bar has the focus while
// the keyboard walks it) Qt calls the key ambiguous and hands it to one of
// them, which would only warn; either one runs the command instead.
class CommandKeyAction final : public QAction {
public:
    using QAction::QAction;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Shortcut &&
            static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
            activate(QAction::Trigger);
            return true;
        }
        return QAction::event(event);
    }
};

[[nodiscard]] QKeySequence shownKey(int id) {
    const auto command = static_cast<Command>(id);
    return command == Command::Play || command == Command::Stop ? playStopKey()
                                                                : commandKey(command);
}

QKeySequence standardOr(QKeySequence::StandardKey standard, const QKeySequence& fallback) {
    const QKeySequence keys(standard);
    return keys.isEmpty() ? fallback : keys;
}

std::array<CommandKey, 7> makeKeys() {
    return {{
        {Command::OpenUrl, standardOr(QKeySequence::Open, QKeySequence(Qt::CTRL | Qt::Key_O))},
        {Command::Exit, standardOr(QKeySequence::Quit, QKeySequence(Qt::CTRL | Qt::Key_Q))},
        {Command::Preferences,
         standardOr(QKeySequence::Preferences, QKeySequence(Qt::CTRL | Qt::Key_Comma))},
        {Command::FindStation, standardOr(QKeySequence::Find, QKeySequence(Qt::CTRL | Qt::Key_F))},
        {Command::About, standardOr(QKeySequence::HelpContents, QKeySequence(Qt::Key_F1))},
        {Command::Mute, QKeySequence(Qt::Key_M)},
        {Command::Record, QKeySequence(Qt::CTRL | Qt::Key_R)},
    }};
}

} // namespace

std::span<const CommandKey> commandKeys() {
    // Made on first use: the standard keys come from the platform theme,
    // which exists only once the application does.
    static const std::array<CommandKey, 7> keys = makeKeys();
    return keys;
}

QKeySequence commandKey(Command command) {
    for (const CommandKey& each : commandKeys()) {
        if (each.command == command) {
            return each.keys;
        }
    }
    return {};
}

void addCommandKeys(QWidget& window, const CommandTarget& target) {
    for (const CommandKey& each : commandKeys()) {
        auto* action = new CommandKeyAction(&window);
        action->setObjectName(QStringLiteral("keyAction%1").arg(commandNumber(each.command)));
        action->setShortcut(each.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // Queued, as a menu item's command: it may open a dialog or end the
        // program.
        QObject::connect(
            action, &QAction::triggered, target.receiver,
            [run = target.run, id = commandNumber(each.command)] {
                if (run) {
                    run(id);
                }
            },
            Qt::QueuedConnection);
        window.addAction(action);
    }
}

QKeySequence playStopKey() {
    return QKeySequence(Qt::Key_Space);
}

QAction* addCommandItem(QMenu& menu, const QString& text, int id) {
    const QKeySequence keys = shownKey(id);
    if (keys.isEmpty()) {
        return menu.addAction(text);
    }
    auto* item = new CommandKeyAction(text, &menu);
    item->setShortcut(keys);
    // Live only while the menu bar itself has the focus; otherwise the
    // window's action answers the key.
    item->setShortcutContext(Qt::WidgetShortcut);
    item->setShortcutVisibleInContextMenu(true);
    menu.addAction(item);
    return item;
}

} // namespace UI
