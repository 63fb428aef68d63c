#pragma once

#include "ui/MenuBar.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QWidget;

namespace UI {

// Top menus that are made again only when what they show changed: the menu
// bar's, and the tray menu's submenus. A change marks the menus out of
// date, and a menu out of date is made again when it is about to open, or
// when `update` asks. The favorites and presets menus, with up to thousands
// of items, follow only their trees' revisions and the language, not every
// change of the player's state. Menus are made again only outside an item's
// own handling: commands reach their target queued (CommandTarget). UI
// thread only.
class MenuKeeper : public QObject {
    Q_OBJECT

public:
    // Builds one top menu into a holder and returns it (ui/MenuBar.h).
    using Builder = std::function<QMenu*(QMenu&, const MenuState&, const CommandTarget&)>;
    enum class Kind { Plain, Favorites, Presets };

    MenuKeeper(std::function<MenuState()> readState, CommandTarget target);
    ~MenuKeeper() override;
    MenuKeeper(const MenuKeeper&) = delete;
    MenuKeeper& operator=(const MenuKeeper&) = delete;

    // A lasting menu, owned by `owner`, whose items `build` makes. Its title
    // and object name are the built menu's.
    QMenu* add(QWidget& owner, Kind kind, Builder builder);

    // One of the top menus of ui/MenuBar.h, kept as `add` keeps it; the
    // favorites and presets menus follow their trees.
    QMenu* addTopMenu(QWidget& owner, TopMenuBuilder builder);

    // Something the menus show changed.
    void invalidate();
    // The language changed, or anything else every menu shows.
    void invalidateAll();
    // Makes every menu that is out of date again now; `state` as read for it.
    void update(const MenuState& state);
    // How many times a favorites or presets menu was made (tests).
    [[nodiscard]] int treeBuilds() const { return treeBuilds_; }

private:
    struct Kept {
        QPointer<QMenu> shown;
        Kind kind = Kind::Plain;
        Builder build;
        bool outOfDate = true;
        // What a tree's menu was made from.
        const StationTree* tree = nullptr;
        std::uint64_t revision = 0;
        QString category;
        std::uint64_t generation = 0;
        // Owns the items `shown` shows; a child of it.
        QPointer<QMenu> holder;
    };
    [[nodiscard]] bool needsBuild(const Kept& kept, const MenuState& state) const;
    void build(Kept& kept, const MenuState& state);
    void aboutToShow(Kept& kept);

    std::function<MenuState()> readState_;
    CommandTarget target_;
    std::vector<std::unique_ptr<Kept>> kept_;
    // Counts invalidateAll calls: a tree's menu made before the last one is
    // out of date whatever its tree says.
    std::uint64_t generation_ = 1;
    int treeBuilds_ = 0;
};

} // namespace UI
