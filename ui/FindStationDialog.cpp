#include "ui/FindStationDialog.h"

#include "core/KestrovaCore.h"
#include "foundation/TextPattern.h"
#include "player/ControlInterface.h"
#include "ui/AddFavoriteDialog.h"
#include "ui/DesktopActions.h"
#include "ui/DirectoryWorker.h"
#include "ui/LinkLabel.h"
#include "ui/MainWindow.h"
#include "ui/PlayerController.h"
#include "ui/QtText.h"
#include "ui/UiCore.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace UI {

namespace {

using Foundation::EString;

enum Column { NameColumn, CodecColumn, BitrateColumn, CountryColumn, VotesColumn, ColumnCount };

// Where an item keeps its hit's index, and the numbers its columns sort by.
constexpr int kIndexRole = Qt::UserRole;
constexpr int kSortRole = Qt::UserRole + 1;

// Tags and countries offered in the filters' lists.
constexpr int kCategoryLimit = 100;

// Sorts the bit rate and votes columns by number, the others by text.
class ResultItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    bool operator<(const QTreeWidgetItem& other) const override {
        const int column = treeWidget() != nullptr ? treeWidget()->sortColumn() : 0;
        if (column == BitrateColumn || column == VotesColumn) {
            return data(column, kSortRole).toInt() < other.data(column, kSortRole).toInt();
        }
        return QString::localeAwareCompare(text(column), other.text(column)) < 0;
    }
};

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QComboBox* addFilter(QWidget* parent, const char* name, const QString& accessible,
                     const QString& hint) {
    auto* filter = new QComboBox(parent);
    filter->setObjectName(QLatin1String(name));
    filter->setAccessibleName(accessible);
    filter->setEditable(true);
    // Enter searches; it must not add the typed text to the list.
    filter->setInsertPolicy(QComboBox::NoInsert);
    filter->lineEdit()->setPlaceholderText(hint);
    filter->setMinimumContentsLength(12);
    return filter;
}

QPushButton* addButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAccessibleName(withoutMnemonics(text));
    // Enter belongs to the field or the list that has the focus.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setEnabled(false);
    return button;
}

// Replaces the entries of an editable combo box, keeping what was typed.
void fillFilter(QComboBox& filter, const QStringList& texts, const QStringList& values) {
    const QSignalBlocker quiet(filter);
    const QString typed = filter.currentText();
    filter.clear();
    for (qsizetype i = 0; i < texts.size(); ++i) {
        filter.addItem(texts[i], values[i]);
    }
    filter.setCurrentIndex(-1);
    filter.setEditText(typed);
}

} // namespace

FindStationDialog::FindStationDialog(MainWindow& window, KestrovaCore& core)
    : QDialog(&window), window_(window), core_(core),
      categoryWorker_(std::make_unique<DirectoryWorker>()),
      searchWorker_(std::make_unique<DirectoryWorker>()) {
    setObjectName(QStringLiteral("findStationDialog"));
    setWindowTitle(text(u"Dialogs/FindStation/Title"));
    setAccessibleName(windowTitle());
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    buildWidgets();

    typingPause_.setSingleShot(true);
    typingPause_.setInterval(kTypingPauseMs);
    connect(&typingPause_, &QTimer::timeout, this, &FindStationDialog::search);
    loadCategories();
}

FindStationDialog::~FindStationDialog() {
    // The workers cancel their requests before they join, so this never
    // waits for a silent mirror.
    searchWorker_.reset();
    categoryWorker_.reset();
}

QString FindStationDialog::text(const char16_t* key) const {
    return uiText(core_.language(), key);
}

void FindStationDialog::buildWidgets() {
    nameField_ = new QLineEdit(this);
    nameField_->setObjectName(QStringLiteral("nameField"));
    nameField_->setAccessibleName(text(u"Dialogs/FindStation/NameField"));
    nameField_->setPlaceholderText(text(u"Dialogs/FindStation/NameHint"));
    nameField_->setClearButtonEnabled(true);
    tagFilter_ = addFilter(this, "tagFilter", text(u"Dialogs/FindStation/TagField"),
                           text(u"Dialogs/FindStation/TagHint"));
    countryFilter_ = addFilter(this, "countryFilter", text(u"Dialogs/FindStation/CountryField"),
                               text(u"Dialogs/FindStation/CountryHint"));

    auto* form = new QFormLayout;
    form->addRow(text(u"Dialogs/FindStation/NameLabel"), nameField_);
    auto* filters = new QHBoxLayout;
    filters->addWidget(tagFilter_, 1);
    auto* countryLabel = new QLabel(text(u"Dialogs/FindStation/CountryLabel"), this);
    countryLabel->setObjectName(QStringLiteral("countryLabel"));
    countryLabel->setBuddy(countryFilter_);
    filters->addWidget(countryLabel);
    filters->addWidget(countryFilter_, 1);
    form->addRow(text(u"Dialogs/FindStation/TagLabel"), filters);
    if (auto* tagLabel = qobject_cast<QLabel*>(form->labelForField(filters))) {
        tagLabel->setObjectName(QStringLiteral("tagLabel"));
        tagLabel->setBuddy(tagFilter_);
    }
    if (auto* nameLabel = qobject_cast<QLabel*>(form->labelForField(nameField_))) {
        nameLabel->setObjectName(QStringLiteral("nameLabel"));
    }

    results_ = new QTreeWidget(this);
    results_->setObjectName(QStringLiteral("resultList"));
    results_->setAccessibleName(text(u"Dialogs/FindStation/Results"));
    auto* resultsLabel = new QLabel(text(u"Dialogs/FindStation/ResultsLabel"), this);
    resultsLabel->setObjectName(QStringLiteral("resultsLabel"));
    resultsLabel->setBuddy(results_);
    results_->setColumnCount(ColumnCount);
    results_->setHeaderLabels(
        {text(u"Dialogs/FindStation/NameColumn"), text(u"Dialogs/FindStation/CodecColumn"),
         text(u"Dialogs/FindStation/BitrateColumn"), text(u"Dialogs/FindStation/CountryColumn"),
         text(u"Dialogs/FindStation/VotesColumn")});
    results_->setRootIsDecorated(false);
    results_->setUniformRowHeights(true);
    results_->setAllColumnsShowFocus(true);
    results_->setSelectionMode(QAbstractItemView::SingleSelection);
    results_->setSortingEnabled(true);
    results_->sortByColumn(VotesColumn, Qt::DescendingOrder);
    results_->header()->setStretchLastSection(false);
    results_->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
    for (int column = CodecColumn; column < ColumnCount; ++column) {
        results_->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    results_->setMinimumSize(560, 240);

    busy_ = new QProgressBar(this);
    busy_->setObjectName(QStringLiteral("searchProgress"));
    busy_->setAccessibleName(text(u"Dialogs/FindStation/Searching"));
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setMaximumWidth(120);
    busy_->setVisible(false);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("searchStatus"));
    status_->setAccessibleName(text(u"Dialogs/FindStation/StatusName"));
    status_->setTextFormat(Qt::PlainText);
    // One line: a long reason is cut at the dialog's edge (the tip shows all)
    // instead of widening the dialog.
    status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    status_->setText(text(u"Dialogs/FindStation/Prompt"));
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(busy_);
    statusRow->addWidget(status_, 1);

    homepage_ = new LinkLabel(this);
    homepage_->setObjectName(QStringLiteral("homepageLink"));
    homepage_->setAccessibleName(text(u"Dialogs/FindStation/Homepage"));
    homepage_->setVisible(false);
    playButton_ = addButton(this, "playButton", text(u"Dialogs/FindStation/Play"));
    addButton_ = addButton(this, "addFavoriteButton", text(u"Dialogs/FindStation/AddFavorite"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(homepage_);
    buttons->addStretch(1);
    buttons->addWidget(playButton_);
    buttons->addWidget(addButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(resultsLabel);
    layout->addWidget(results_, 1);
    layout->addLayout(statusRow);
    layout->addLayout(buttons);

    setTabOrder(nameField_, tagFilter_);
    setTabOrder(tagFilter_, countryFilter_);
    setTabOrder(countryFilter_, results_);
    setTabOrder(results_, playButton_);
    setTabOrder(playButton_, addButton_);
    setTabOrder(addButton_, homepage_);

    const auto typed = [this] { typingPause_.start(); };
    connect(nameField_, &QLineEdit::textEdited, this, typed);
    connect(tagFilter_, &QComboBox::editTextChanged, this, typed);
    connect(countryFilter_, &QComboBox::editTextChanged, this, typed);
    connect(nameField_, &QLineEdit::returnPressed, this, &FindStationDialog::search);
    connect(tagFilter_->lineEdit(), &QLineEdit::returnPressed, this, &FindStationDialog::search);
    connect(countryFilter_->lineEdit(), &QLineEdit::returnPressed, this,
            &FindStationDialog::search);
    // Double-click or Enter.
    connect(results_, &QTreeWidget::itemActivated, this, [this] { playSelected(); });
    connect(results_, &QTreeWidget::itemSelectionChanged, this,
            &FindStationDialog::selectionChanged);
    connect(playButton_, &QPushButton::clicked, this, &FindStationDialog::playSelected);
    connect(addButton_, &QPushButton::clicked, this, &FindStationDialog::addSelectedToFavorites);
    nameField_->setFocus();
}

Directory::SearchQuery FindStationDialog::query() const {
    Directory::SearchQuery query;
    query.name = nameField_->text().trimmed().toStdString();
    query.tag = tagFilter_->currentText().trimmed().toStdString();
    // A country from the list stands for its code; a typed one is the code.
    const QString country = countryFilter_->currentText().trimmed();
    const int listed = countryFilter_->findText(country, Qt::MatchFixedString);
    query.countryCode = (listed >= 0 ? countryFilter_->itemData(listed).toString() : country)
                            .toUpper()
                            .toStdString();
    query.limit = kResultLimit;
    return query;
}

void FindStationDialog::search() {
    typingPause_.stop();
    const Directory::SearchQuery wanted = query();
    if (wanted.name.empty() && wanted.tag.empty() && wanted.countryCode.empty()) {
        searchWorker_->cancel();
        searchGeneration_ = 0;
        setBusy(false);
        status_->setText(text(u"Dialogs/FindStation/Prompt"));
        return;
    }
    KestrovaCore* core = &core_;
    searchGeneration_ =
        searchWorker_->submit([this, core, wanted](const Foundation::RequestTicket& ticket) {
            std::vector<Directory::Station> stations;
            std::string error;
            const bool found = core->searchStations(wanted, stations, error, ticket.token);
            QMetaObject::invokeMethod(
                this,
                [this, generation = ticket.generation, found, stations = std::move(stations),
                 error = std::move(error)] { searchFinished(generation, found, stations, error); },
                Qt::QueuedConnection);
        });
    setBusy(true);
    status_->setText(text(u"Dialogs/FindStation/Searching"));
}

void FindStationDialog::searchFinished(std::uint64_t generation, bool found,
                                       const std::vector<Directory::Station>& stations,
                                       const std::string& error) {
    if (generation != searchGeneration_) {
        return; // replaced or cancelled
    }
    searchGeneration_ = 0;
    setBusy(false);
    if (!found) {
        status_->setText(toQString(Foundation::fillText(
            core_.language().getString(u"Dialogs/FindStation/Failed"), EString::fromUtf8(error))));
        status_->setToolTip(status_->text());
        return;
    }
    status_->setToolTip(QString());
    stations_ = stations;
    showStations();
    if (stations_.empty()) {
        status_->setText(text(u"Dialogs/FindStation/NoneFound"));
    } else if (stations_.size() == 1) {
        status_->setText(text(u"Dialogs/FindStation/OneFound"));
    } else {
        status_->setText(toQString(
            Foundation::fillNumber(core_.language().getString(u"Dialogs/FindStation/ManyFound"),
                                   static_cast<int>(stations_.size()))));
    }
}

void FindStationDialog::showStations() {
    results_->setSortingEnabled(false);
    results_->clear();
    for (std::size_t i = 0; i < stations_.size(); ++i) {
        const Directory::Station& station = stations_[i];
        auto* item = new ResultItem(results_);
        item->setText(NameColumn, fromUtf8(station.name));
        item->setData(NameColumn, kIndexRole, static_cast<int>(i));
        item->setText(CodecColumn, fromUtf8(station.codec));
        item->setText(BitrateColumn,
                      station.bitrate > 0 ? QString::number(station.bitrate) : QString());
        item->setData(BitrateColumn, kSortRole, station.bitrate);
        item->setTextAlignment(BitrateColumn, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(CountryColumn,
                      fromUtf8(station.country.empty() ? station.countryCode : station.country));
        item->setText(VotesColumn, QString::number(station.votes));
        item->setData(VotesColumn, kSortRole, station.votes);
        item->setTextAlignment(VotesColumn, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(NameColumn, fromUtf8(station.tags));
    }
    results_->setSortingEnabled(true);
    if (results_->topLevelItemCount() > 0) {
        results_->setCurrentItem(results_->topLevelItem(0));
    }
    selectionChanged();
}

const Directory::Station* FindStationDialog::selected() const {
    const QList<QTreeWidgetItem*> items = results_->selectedItems();
    if (items.isEmpty()) {
        return nullptr;
    }
    const int index = items.front()->data(NameColumn, kIndexRole).toInt();
    if (index < 0 || static_cast<std::size_t>(index) >= stations_.size()) {
        return nullptr;
    }
    return &stations_[static_cast<std::size_t>(index)];
}

void FindStationDialog::selectionChanged() {
    const Directory::Station* station = selected();
    const bool playable = station != nullptr && !Directory::sourcesOf(*station).empty();
    playButton_->setEnabled(playable);
    addButton_->setEnabled(playable);
    const QString homepage = station == nullptr ? QString() : fromUtf8(station->homepage);
    homepage_->setText(homepage);
    homepage_->setAddress(homepage);
    homepage_->setVisible(!homepage.isEmpty());
}

void FindStationDialog::playSelected() {
    if (const Directory::Station* station = selected()) {
        playDirectoryStation(Core::instance().controller(), *station);
    }
}

void FindStationDialog::addSelectedToFavorites() {
    const Directory::Station* station = selected();
    if (station == nullptr) {
        return;
    }
    // Copied: the dialog below runs an event loop, in which a search may
    // replace the hits.
    const Directory::Station chosen = *station;
    const AddFavoriteRecord offered{EString::fromUtf8(chosen.name),
                                    EString::fromUtf8(chosen.homepage),
                                    Directory::sourcesOf(chosen)};
    AddFavoriteRecord record = offered;
    if (offered.sources.empty() || !editFavorite(record, core_.language(), this)) {
        return;
    }
    // The Add dialog shows the first source only; left as it was, the
    // station keeps its other one too.
    if (record.sources.front() == offered.sources.front()) {
        record.sources = offered.sources;
    }
    addToFavorites(core_, record, this, EString::fromUtf8(chosen.uuid));
    window_.menusChanged();
}

void FindStationDialog::loadCategories() {
    const Directory::Settings settings = Directory::Settings::read(core_.sharedSettings());
    Directory::MirrorMemory* mirrors = &core_.directoryMirrors();
    categoryWorker_->submit([this, settings, mirrors](const Foundation::RequestTicket& ticket) {
        Directory::Client client(settings, ticket.token);
        client.shareMirrors(*mirrors);
        const std::string order = "?order=stationcount&reverse=true&hidebroken=true&limit=" +
                                  std::to_string(kCategoryLimit);
        std::string body;
        std::vector<Directory::Category> tags;
        std::vector<Directory::Category> countries;
        // Either list is welcome alone; a failure leaves the filters to typing.
        if (client.fetch("/xml/tags" + order, body)) {
            static_cast<void>(Directory::parseCategories(body, tags));
        }
        if (client.fetch("/xml/countries" + order, body)) {
            static_cast<void>(Directory::parseCategories(body, countries));
        }
        QMetaObject::invokeMethod(
            this,
            [this, tags = std::move(tags), countries = std::move(countries)] {
                categoriesLoaded(tags, countries);
            },
            Qt::QueuedConnection);
    });
}

void FindStationDialog::categoriesLoaded(const std::vector<Directory::Category>& tags,
                                         const std::vector<Directory::Category>& countries) {
    QStringList texts;
    QStringList values;
    for (const Directory::Category& tag : tags) {
        texts << fromUtf8(tag.name);
        values << fromUtf8(tag.name);
    }
    if (!tags.empty()) {
        fillFilter(*tagFilter_, texts, values);
    }
    texts.clear();
    values.clear();
    for (const Directory::Category& country : countries) {
        if (!country.code.empty()) {
            texts << fromUtf8(country.name + " (" + country.code + ")");
            values << fromUtf8(country.code);
        }
    }
    if (!texts.isEmpty()) {
        fillFilter(*countryFilter_, texts, values);
    }
}

void FindStationDialog::setBusy(bool busy) {
    busy_->setVisible(busy);
}

void FindStationDialog::hideEvent(QHideEvent* event) {
    // Nobody waits for a search in a hidden dialog.
    if (!event->spontaneous()) {
        typingPause_.stop();
        searchWorker_->cancel();
        if (isSearching()) {
            searchGeneration_ = 0;
            setBusy(false);
            status_->setText(text(u"Dialogs/FindStation/Cancelled"));
        }
    }
    QDialog::hideEvent(event);
}

void showFindStation(MainWindow& window, KestrovaCore& core) {
    auto* dialog = window.findChild<FindStationDialog*>(QString(), Qt::FindDirectChildrenOnly);
    if (dialog == nullptr) {
        dialog = new FindStationDialog(window, core);
        dialog->adjustSize();
        centerOnScreen(*dialog);
    }
    dialog->setWindowState(dialog->windowState() & ~Qt::WindowMinimized);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void playDirectoryStation(PlayerController& controller, const Directory::Station& station) {
    const Foundation::EStringList sources = Directory::sourcesOf(station);
    if (sources.empty()) {
        return;
    }
    controller.playStation({sources,
                            EString::fromUtf8(station.name),
                            EString::fromUtf8(station.homepage),
                            {},
                            EString::fromUtf8(station.uuid)});
}

} // namespace UI
