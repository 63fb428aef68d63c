#include "ui/KeyboardShortcuts.h"

#include "ui/MenuBar.h"

#include <QAction>
#include <QWidget>
#include <array>

namespace UI {

namespace {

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
        auto* action = new QAction(&window);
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

void showCommandKey(QAction& item, int id) {
    const auto command = static_cast<Command>(id);
    const QKeySequence keys =
        command == Command::Play || command == Command::Stop ? playStopKey() : commandKey(command);
    if (keys.isEmpty()) {
        return;
    }
    item.setShortcut(keys);
    // Live only while the menu bar itself has the focus (keyboard
    // navigation of the bar); otherwise the window's action answers.
    item.setShortcutContext(Qt::WidgetShortcut);
    item.setShortcutVisibleInContextMenu(true);
}

} // namespace UI
