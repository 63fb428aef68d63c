#include "ui/MenuBar.h"

#include "foundation/EConfig.h"
#include "ui/QtText.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace UI {

namespace {

struct TopMenu {
    const char* objectName;
    const char16_t* key;
};

constexpr TopMenu kTopMenus[] = {
    {"fileMenu", u"Main/TopMenu/File"},           {"settingsMenu", u"Main/TopMenu/Settings"},
    {"favoritesMenu", u"Main/TopMenu/Favorites"}, {"presetsMenu", u"Main/TopMenu/Presets"},
    {"recordingMenu", u"Main/TopMenu/Recording"}, {"helpMenu", u"Main/TopMenu/Help"},
};

QMenu* addTopMenu(QMenuBar& bar, const TopMenu& top, const Foundation::EConfig& language) {
    QMenu* menu = bar.addMenu(toQString(language.getString(top.key)));
    menu->setObjectName(QLatin1String(top.objectName));
    menu->menuAction()->setObjectName(QLatin1String(top.objectName) + QLatin1String("Action"));
    // Without the mnemonic marker, for screen readers.
    menu->setAccessibleName(menu->title().remove(QLatin1Char('&')));
    return menu;
}

} // namespace

void setPlaceholderMenus(QMenuBar& bar) {
    QAction* loading = bar.addAction(QStringLiteral("Loading.."));
    loading->setObjectName(QStringLiteral("loadingAction"));
    loading->setEnabled(false);
}

void buildMenuBar(QMenuBar& bar, const Foundation::EConfig& language,
                  const MenuCommands& commands) {
    // The bar owns its menus and loose actions, but clear() only removes
    // them; they go once the current event (maybe from one of them) is done.
    const QList<QAction*> oldActions = bar.actions();
    bar.clear();
    for (QAction* old : oldActions) {
        if (QMenu* menu = old->menu()) {
            menu->deleteLater();
        } else if (old->parent() == &bar) {
            old->deleteLater();
        }
    }
    for (const TopMenu& top : kTopMenus) {
        QMenu* menu = addTopMenu(bar, top, language);
        if (top.key == kTopMenus[0].key) {
            QAction* exit = menu->addAction(toQString(language.getString(u"Main/FileMenu/Exit")));
            exit->setObjectName(QStringLiteral("exitAction"));
            // Queued: the exit may ask with a box, which must not run inside
            // the menu's own handling.
            QObject::connect(
                exit, &QAction::triggered, &bar,
                [run = commands.exit] {
                    if (run) {
                        run();
                    }
                },
                Qt::QueuedConnection);
        }
    }
}

} // namespace UI
