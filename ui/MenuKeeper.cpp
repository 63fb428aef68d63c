#include "ui/MenuKeeper.h"

#include "core/StationTree.h"

#include <QMenu>
#include <QWidget>

namespace UI {

MenuKeeper::MenuKeeper(std::function<MenuState()> readState, CommandTarget target)
    : readState_(std::move(readState)), target_(std::move(target)) {}

MenuKeeper::~MenuKeeper() = default;

QMenu* MenuKeeper::add(QWidget& owner, Kind kind, Builder builder) {
    auto kept = std::make_unique<Kept>();
    kept->shown = new QMenu(&owner);
    kept->kind = kind;
    kept->build = std::move(builder);
    Kept& entry = *kept;
    connect(entry.shown, &QMenu::aboutToShow, this, [this, &entry] { aboutToShow(entry); });
    kept_.push_back(std::move(kept));
    return entry.shown;
}

QMenu* MenuKeeper::addTopMenu(QWidget& owner, TopMenuBuilder builder) {
    const Kind kind = builder == addFavoritesMenu ? Kind::Favorites
                      : builder == addPresetsMenu ? Kind::Presets
                                                  : Kind::Plain;
    return add(owner, kind, builder);
}

void MenuKeeper::invalidate() {
    for (const auto& kept : kept_) {
        if (kept->kind == Kind::Plain) {
            kept->outOfDate = true;
        }
    }
}

void MenuKeeper::invalidateAll() {
    ++generation_;
    for (const auto& kept : kept_) {
        kept->outOfDate = true;
    }
}

bool MenuKeeper::needsBuild(const Kept& kept, const MenuState& state) const {
    switch (kept.kind) {
    case Kind::Plain:
        return kept.outOfDate;
    case Kind::Favorites:
        return kept.generation != generation_ || kept.tree != state.favorites ||
               (state.favorites != nullptr && kept.revision != state.favorites->revision());
    case Kind::Presets:
        return kept.generation != generation_ || kept.tree != state.presets ||
               (state.presets != nullptr && kept.revision != state.presets->revision()) ||
               kept.category != state.lastPresetCategory;
    }
    return true;
}

void MenuKeeper::update(const MenuState& state) {
    for (const auto& kept : kept_) {
        if (needsBuild(*kept, state)) {
            build(*kept, state);
        }
    }
}

void MenuKeeper::aboutToShow(Kept& kept) {
    if (kept.shown == nullptr) {
        return;
    }
    const MenuState state = readState_();
    if (needsBuild(kept, state)) {
        build(kept, state);
    }
}

void MenuKeeper::build(Kept& kept, const MenuState& state) {
    if (kept.shown == nullptr) {
        return;
    }
    if (kept.kind != Kind::Plain) {
        ++treeBuilds_;
    }
    QMenu& shown = *kept.shown;
    // A hidden child of the menu, so that its items are found under it.
    auto* holder = new QMenu(&shown);
    const QMenu* built = kept.build(*holder, state, target_);
    shown.clear();
    shown.setTitle(built->title());
    shown.setObjectName(built->objectName());
    shown.setAccessibleName(built->accessibleName());
    shown.menuAction()->setObjectName(built->objectName() + QLatin1String("Action"));
    shown.addActions(built->actions());
    // Commands run after their item's own handling (queued), so no item is
    // in use here.
    delete kept.holder;
    kept.holder = holder;
    kept.outOfDate = false;
    kept.tree = kept.kind == Kind::Presets ? state.presets : state.favorites;
    kept.revision = kept.tree != nullptr ? kept.tree->revision() : 0;
    kept.category = state.lastPresetCategory;
    kept.generation = generation_;
}

} // namespace UI
