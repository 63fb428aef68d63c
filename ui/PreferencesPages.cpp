#include "ui/PreferencesPages.h"

#include "core/AppPaths.h"
#include "foundation/ProgramPath.h"
#include "settings/SettingsKeys.h"
#include "ui/LinkLabel.h"
#include "ui/PeakMeter.h"
#include "ui/QtText.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace UI {

using Foundation::EConfig;
using Foundation::EString;

namespace {

// Edit fields are read with room for 4096 characters, the terminator
// included.
constexpr qsizetype kFieldRoom = 4095;

const QString kBrowseText = QStringLiteral("...");

// The language key of a widget's shown text (and with it its accessible
// name), or of its accessible name alone; applyPreferenceTexts reads them, so
// the texts can follow a change of language while the sheet is open.
constexpr const char* kTextKeyProperty = "kestrovaTextKey";
constexpr const char* kNameKeyProperty = "kestrovaNameKey";
// A list row whose text comes from the language, not from the player.
constexpr int kItemTextKeyRole = Qt::UserRole + 1;

// The audio module's name for the system's default output: ours, not the
// system's, so it is shown in the program's language.
constexpr const char16_t* kDefaultDeviceName = u"Default";

QString languageText(const EConfig& language, const QString& key) {
    // The files break lines with CR LF; a label breaks at LF alone.
    return toQString(language.getString(fromQString(key)))
        .replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

QString withoutMnemonic(const QString& text) {
    static const QRegularExpression marker(QStringLiteral("&(?!&)"));
    QString plain = text;
    plain.remove(marker);
    return plain.replace(QLatin1String("&&"), QLatin1String("&"));
}

void setTextKey(QWidget& widget, const char16_t* key) {
    widget.setProperty(kTextKeyProperty, QString::fromUtf16(key));
}

void nameControl(QWidget& control, const char* objectName, const char16_t* nameKey) {
    control.setObjectName(QLatin1String(objectName));
    control.setProperty(kNameKeyProperty, QString::fromUtf16(nameKey));
}

// A control whose shown text comes from `textKey`.
void nameTextControl(QWidget& control, const char* objectName, const char16_t* textKey) {
    control.setObjectName(QLatin1String(objectName));
    setTextKey(control, textKey);
}

QString pageText(const PageContext& context, const char16_t* key) {
    return languageText(*context.language, QString::fromUtf16(key));
}

// The page's tab title comes from `tabKey`.
QWidget* newPage(const char* objectName, const char16_t* tabKey, QWidget* parent) {
    auto* page = new QWidget(parent);
    nameTextControl(*page, objectName, tabKey);
    return page;
}

// Labels show a language file's texts as they are, never as rich text.
QLabel* helpText(const char16_t* textKey, const char* objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    nameTextControl(*label, objectName, textKey);
    label->setWordWrap(true);
    return label;
}

// The label of a form row, naming the field it belongs to.
QLabel* rowLabel(const char16_t* textKey, QWidget* field, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    setTextKey(*label, textKey);
    label->setBuddy(field);
    return label;
}

QGroupBox* groupBox(const char16_t* titleKey, const char* objectName, QWidget* parent) {
    auto* group = new QGroupBox(parent);
    nameTextControl(*group, objectName, titleKey);
    return group;
}

QCheckBox* checkBox(const PageContext& context, const char16_t* textKey, const char16_t* key,
                    const char* objectName, QWidget* parent) {
    auto* box = new QCheckBox(parent);
    nameTextControl(*box, objectName, textKey);
    box->setChecked(context.working->getBool(key));
    QObject::connect(box, &QCheckBox::toggled, box, [context, key](bool on) {
        context.working->setBool(key, on);
        context.changed();
    });
    return box;
}

// A text field written to its key on every change of its text, also when a
// chooser puts a path into it.
QLineEdit* textField(const PageContext& context, const char16_t* key, const char* objectName,
                     const char16_t* accessibleName, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    nameControl(*field, objectName, accessibleName);
    field->setText(toQString(context.working->getString(key)));
    QObject::connect(field, &QLineEdit::textChanged, field, [context, key](const QString& text) {
        context.working->setString(key, fromQString(text.left(kFieldRoom)));
        context.changed();
    });
    return field;
}

QLineEdit* numberField(const PageContext& context, const char16_t* key, const char* objectName,
                       const char16_t* accessibleName, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    nameControl(*field, objectName, accessibleName);
    field->setText(QString::number(context.working->getInt(key)));
    QObject::connect(field, &QLineEdit::textChanged, field, [context, key](const QString& text) {
        context.working->setInt(key, signedFieldValue(text));
        context.changed();
    });
    return field;
}

QPushButton* browseButton(const char* objectName, const char16_t* accessibleName, QWidget* parent) {
    auto* button = new QPushButton(kBrowseText, parent);
    nameControl(*button, objectName, accessibleName);
    button->setAutoDefault(false);
    // As narrow as its three dots allow, beside a field that takes the rest.
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(kBrowseText) +
                          button->fontMetrics().averageCharWidth() * 4);
    return button;
}

QWidget* fieldWithButton(QLineEdit* field, QPushButton* button, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field, 1);
    layout->addWidget(button);
    return row;
}

// The inverse of colourFromSetting: 0x00BBGGRR.
std::uint32_t settingFromColour(const QColor& colour) {
    return static_cast<std::uint32_t>(colour.red()) |
           (static_cast<std::uint32_t>(colour.green()) << 8) |
           (static_cast<std::uint32_t>(colour.blue()) << 16);
}

QPushButton* colourButton(const PageContext& context, const char16_t* textKey, const char16_t* key,
                          const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(parent);
    nameTextControl(*button, objectName, textKey);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [context, key, button] {
        QColorDialog chooser(colourFromSetting(context.working->getColor(key)), button->window());
        chooser.setObjectName(QStringLiteral("colourChooser"));
        chooser.setWindowTitle(withoutMnemonic(button->text()));
        // Qt's own chooser: the full one everywhere, and one tests can drive.
        chooser.setOption(QColorDialog::DontUseNativeDialog);
        if (chooser.exec() == QDialog::Accepted) {
            context.working->setColor(key, settingFromColour(chooser.selectedColor()));
            context.changed();
        }
    });
    return button;
}

// The path chosen, or empty when the chooser was cancelled.
QString chooseFile(const PageContext& context, QWidget* owner, const char16_t* filterKey,
                   const QString& startFile, QDir::Filters filters = {}) {
    QFileDialog chooser(owner, pageText(context, u"Preferences/Sheet/OpenFile"), QString(),
                        pageText(context, filterKey));
    chooser.setObjectName(QStringLiteral("fileChooser"));
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setFileMode(QFileDialog::ExistingFile);
    if (filters != QDir::Filters()) {
        chooser.setFilter(filters);
    }
    if (!startFile.isEmpty()) {
        chooser.setDirectory(QFileInfo(startFile).absolutePath());
        chooser.selectFile(startFile);
    }
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
        return {};
    }
    return chooser.selectedFiles().first();
}

// A browse button that puts the chosen path into `field` (which stores it)
// and counts as a change even when the path is the one already there.
void connectBrowse(const PageContext& context, QPushButton* button, QLineEdit* field,
                   const char16_t* key, std::function<QString()> choose) {
    QObject::connect(button, &QPushButton::clicked, button,
                     [context, field, key, choose = std::move(choose)] {
                         const QString path = choose();
                         if (path.isEmpty()) {
                             return;
                         }
                         field->setText(path);
                         context.working->setString(key, fromQString(path));
                         context.changed();
                     });
}

} // namespace

// ---------------------------------------------------------------------------
// Field values

std::int32_t snapBitrate(std::uint32_t typed) {
    struct Bound {
        std::uint32_t upTo;
        std::int32_t rate;
    };
    static constexpr Bound bounds[] = {
        {36, 32},   {44, 40},   {48, 48},   {60, 56},   {64, 64},   {72, 80},   {104, 96},
        {120, 112}, {144, 128}, {176, 160}, {208, 192}, {240, 224}, {288, 256},
    };
    for (const Bound& bound : bounds) {
        if (typed <= bound.upTo) {
            return bound.rate;
        }
    }
    return 320;
}

std::int32_t signedFieldValue(const QString& text) {
    return text.trimmed().toInt();
}

std::uint32_t unsignedFieldValue(const QString& text) {
    return text.trimmed().toUInt();
}

QString deviceSelectionText(QList<int> numbers) {
    std::sort(numbers.begin(), numbers.end());
    QStringList texts;
    for (const int number : numbers) {
        texts << QString::number(number);
    }
    return QLatin1Char('(') + texts.join(QLatin1Char(',')) + QLatin1Char(')');
}

QList<int> deviceSelectionNumbers(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[ (,)]"));
    QList<int> numbers;
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) {
        numbers << piece.toInt();
    }
    return numbers;
}

// ---------------------------------------------------------------------------
// The texts

void applyPreferenceTexts(QWidget& root, const EConfig& language) {
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
        if (const QVariant key = widget->property(kTextKeyProperty); key.isValid()) {
            const QString shown = languageText(language, key.toString());
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                button->setText(shown);
            } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
                group->setTitle(shown);
            } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                label->setText(shown);
            } else if (widget->isWindow()) {
                widget->setWindowTitle(shown);
            }
            widget->setAccessibleName(withoutMnemonic(shown));
        }
        if (const QVariant key = widget->property(kNameKeyProperty); key.isValid()) {
            widget->setAccessibleName(withoutMnemonic(languageText(language, key.toString())));
        }
        if (auto* list = qobject_cast<QListWidget*>(widget)) {
            for (int row = 0; row < list->count(); ++row) {
                QListWidgetItem* item = list->item(row);
                if (const QVariant key = item->data(kItemTextKeyRole); key.isValid()) {
                    item->setText(languageText(language, key.toString()));
                }
            }
        }
        // A page's text is its tab's title.
        if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            for (int index = 0; index < tabs->count(); ++index) {
                const QVariant key = tabs->widget(index)->property(kTextKeyProperty);
                if (key.isValid()) {
                    tabs->setTabText(index, languageText(language, key.toString()));
                }
            }
        }
    }
}

void setPreferenceTextKey(QWidget& widget, const char16_t* key) {
    setTextKey(widget, key);
}

// ---------------------------------------------------------------------------
// The pages

QWidget* buildGeneralPage(const PageContext& context, QWidget* parent) {
    QWidget* page = newPage("generalPage", u"Preferences/General/Tab", parent);

    QGroupBox* window = groupBox(u"Preferences/General/MainWindow", "mainWindowGroup", page);
    auto* windowLayout = new QVBoxLayout(window);
    struct Row {
        const char16_t* text;
        const char16_t* key;
        const char* objectName;
    };
    const Row windowRows[] = {
        {u"Preferences/General/AlwaysOnTop", Keys::AlwaysOnTop, "alwaysOnTopBox"},
        {u"Preferences/General/DisablePopups", Keys::DisablePopups, "disablePopupsBox"},
        {u"Preferences/General/PersistentTrayIcon", Keys::PersistentTrayIcon,
         "persistentTrayIconBox"},
        {u"Preferences/General/TrayOnMinimize", Keys::TrayOnMinimize, "trayOnMinimizeBox"},
        {u"Preferences/General/TrayOnClose", Keys::TrayOnClose, "trayOnCloseBox"},
        {u"Preferences/General/BalloonTooltip", Keys::BalloonTooltip, "balloonTooltipBox"},
    };
    for (const Row& row : windowRows) {
        windowLayout->addWidget(checkBox(context, row.text, row.key, row.objectName, window));
    }

    QGroupBox* meter = groupBox(u"Preferences/General/PeakMeter", "peakMeterGroup", page);
    auto* meterLayout = new QVBoxLayout(meter);
    meterLayout->addWidget(checkBox(context, u"Preferences/General/PeakEnabled", Keys::PeakEnabled,
                                    "peakEnabledBox", meter));
    meterLayout->addWidget(checkBox(context, u"Preferences/General/PeakAdjustByVolume",
                                    Keys::PeakAdjustByVolume, "peakAdjustByVolumeBox", meter));
    meterLayout->addWidget(colourButton(context, u"Preferences/General/PeakBackground",
                                        Keys::PeakColorC, "peakBackgroundButton", meter));
    meterLayout->addWidget(colourButton(context, u"Preferences/General/PeakTop", Keys::PeakColorA,
                                        "peakTopButton", meter));
    meterLayout->addWidget(colourButton(context, u"Preferences/General/PeakBottom",
                                        Keys::PeakColorB, "peakBottomButton", meter));
    meterLayout->addStretch(1);

    QGroupBox* startup = groupBox(u"Preferences/General/Startup", "startupGroup", page);
    auto* startupLayout = new QVBoxLayout(startup);
    startupLayout->addWidget(checkBox(context, u"Preferences/General/StartHidden",
                                      Keys::StartHidden, "startHiddenBox", startup));
    startupLayout->addWidget(checkBox(context, u"Preferences/General/AutoPlayOnStart",
                                      Keys::AutoPlayOnStart, "autoPlayOnStartBox", startup));

    auto* groups = new QHBoxLayout();
    groups->addWidget(window);
    groups->addWidget(meter);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(groups);
    layout->addWidget(startup);
    layout->addWidget(checkBox(context, u"Preferences/General/AutoUpdatePresets",
                               Keys::AutoUpdatePresets, "autoUpdatePresetsBox", page));
    layout->addWidget(checkBox(context, u"Preferences/General/AutoUpdateVersion",
                               Keys::AutoUpdateKestrovaVersion, "autoUpdateVersionBox", page));
    layout->addStretch(1);
    applyPreferenceTexts(*page, *context.language);
    return page;
}

QWidget* buildMorePage(const PageContext& context, QWidget* parent) {
    QWidget* page = newPage("morePage", u"Preferences/More/Tab", parent);

    QLineEdit* history = numberField(context, Keys::MaxHistoryLength, "maxHistoryLengthField",
                                     u"Preferences/More/MaxHistoryLength", page);
    QLineEdit* icon =
        textField(context, Keys::IconPath, "iconPathField", u"Preferences/More/IconPath", page);
    QPushButton* iconBrowse = browseButton("iconPathBrowse", u"Preferences/More/ChooseIcon", page);
    connectBrowse(context, iconBrowse, icon, Keys::IconPath, [page, context] {
        return chooseFile(context, page, u"Preferences/More/IconFilter", QString());
    });
    QLineEdit* language = textField(context, Keys::LanguageFile, "languageFileField",
                                    u"Preferences/More/LanguageFile", page);
    QPushButton* languageBrowse =
        browseButton("languageFileBrowse", u"Preferences/More/ChooseLanguageFile", page);
    connectBrowse(context, languageBrowse, language, Keys::LanguageFile, [page, context] {
        // Where the program would load it from: the program folder, or the
        // install's shipped languages.
        const EString current =
            AppPaths::findDataFile(context.working->getString(Keys::LanguageFile));
        return chooseFile(context, page, u"Preferences/More/LanguageFilter", toQString(current));
    });
    QLineEdit* editor =
        textField(context, Keys::Editor, "editorField", u"Preferences/More/Editor", page);
    QPushButton* editorBrowse =
        browseButton("editorBrowse", u"Preferences/More/ChooseEditor", page);
    connectBrowse(context, editorBrowse, editor, Keys::Editor, [page, context] {
        return chooseFile(context, page, u"Preferences/More/EditorFilter", QString(),
                          QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDot);
    });

    auto* fields = new QFormLayout();
    fields->addRow(rowLabel(u"Preferences/More/MaxHistoryLength", history, page), history);
    fields->addRow(rowLabel(u"Preferences/More/IconPath", icon, page),
                   fieldWithButton(icon, iconBrowse, page));
    fields->addRow(rowLabel(u"Preferences/More/LanguageFile", language, page),
                   fieldWithButton(language, languageBrowse, page));
    fields->addRow(rowLabel(u"Preferences/More/Editor", editor, page),
                   fieldWithButton(editor, editorBrowse, page));

    QGroupBox* messenger = groupBox(u"Preferences/More/Messenger", "messengerGroup", page);
    auto* messengerLayout = new QVBoxLayout(messenger);
    messengerLayout->addWidget(textField(context, Keys::IRCString, "messengerStringField",
                                         u"Preferences/More/Messenger", messenger));
    messengerLayout->addWidget(
        helpText(u"Preferences/More/MessengerHelp", "messengerHelpText", messenger));

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(fields);
    layout->addWidget(messenger);
    layout->addStretch(1);
    applyPreferenceTexts(*page, *context.language);
    return page;
}

QWidget* buildRecordingPage(const PageContext& context, QWidget* parent) {
    QWidget* page = newPage("recordingPage", u"Preferences/Recording/Tab", parent);

    QLineEdit* folder = textField(context, Keys::RecPath, "recordingPathField",
                                  u"Preferences/Recording/Path", page);
    QPushButton* folderBrowse =
        browseButton("recordingPathBrowse", u"Preferences/Recording/ChooseFolder", page);
    connectBrowse(context, folderBrowse, folder, Keys::RecPath, [page, folder, context] {
        QFileDialog chooser(page, pageText(context, u"Preferences/Recording/FolderChooser"),
                            toQString(Foundation::resolveProgramPath(fromQString(folder->text()))));
        chooser.setObjectName(QStringLiteral("folderChooser"));
        chooser.setFileMode(QFileDialog::Directory);
        chooser.setOption(QFileDialog::ShowDirsOnly);
        if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) {
            return QString();
        }
        return chooser.selectedFiles().first();
    });
    QLineEdit* pattern = textField(context, Keys::RecFilePattern, "filePatternField",
                                   u"Preferences/Recording/FilePattern", page);
    QLineEdit* date = textField(context, Keys::RecDateFormat, "dateFormatField",
                                u"Preferences/Recording/Date", page);
    QLineEdit* time = textField(context, Keys::RecTimeFormat, "timeFormatField",
                                u"Preferences/Recording/Time", page);

    // Kilobytes on the page, bytes in the settings.
    auto* buffer = new QLineEdit(page);
    nameControl(*buffer, "maxBufferField", u"Preferences/Recording/MaxBuffer");
    buffer->setText(QString::number(context.working->getInt(Keys::RecMaxBuffer) / 1024));
    QObject::connect(buffer, &QLineEdit::textChanged, buffer, [context](const QString& typed) {
        context.working->setInt(Keys::RecMaxBuffer,
                                static_cast<std::int32_t>(unsignedFieldValue(typed) * 1024U));
        context.changed();
    });

    auto* reference = new LinkLabel(page);
    // Without a scheme so that it fits the label's width; opened as http.
    reference->setText(QStringLiteral("en.cppreference.com/w/c/chrono/strftime"));
    reference->setObjectName(QStringLiteral("formatReferenceLink"));

    auto* fields = new QFormLayout();
    fields->addRow(rowLabel(u"Preferences/Recording/Path", folder, page),
                   fieldWithButton(folder, folderBrowse, page));
    fields->addRow(rowLabel(u"Preferences/Recording/FilePattern", pattern, page), pattern);
    fields->addRow(helpText(u"Preferences/Recording/FilePatternHelp", "filePatternHelpText", page));
    fields->addRow(rowLabel(u"Preferences/Recording/Date", date, page), date);
    fields->addRow(rowLabel(u"Preferences/Recording/Time", time, page), time);
    fields->addRow(QString(), reference);
    fields->addRow(rowLabel(u"Preferences/Recording/MaxBuffer", buffer, page), buffer);
    fields->addRow(helpText(u"Preferences/Recording/MaxBufferHelp", "maxBufferHelpText", page));
    fields->addRow(checkBox(context, u"Preferences/Recording/CleanCuts", Keys::RecCleanCuts,
                            "cleanCutsBox", page));
    fields->addRow(checkBox(context, u"Preferences/Recording/WriteTags", Keys::RecWriteTags,
                            "writeTagsBox", page));

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(fields);
    layout->addStretch(1);
    applyPreferenceTexts(*page, *context.language);
    return page;
}

QWidget* buildEncodingPage(const PageContext& context, QWidget* parent) {
    QWidget* page = newPage("encodingPage", u"Preferences/Encoding/Tab", parent);

    // The field keeps what the user typed; the settings take the valid rate.
    auto* bitrate = new QLineEdit(page);
    nameControl(*bitrate, "lameBitrateField", u"Preferences/Encoding/Bitrate");
    bitrate->setText(QString::number(context.working->getInt(Keys::RecLameBitrate)));
    QObject::connect(bitrate, &QLineEdit::textChanged, bitrate, [context](const QString& typed) {
        context.working->setInt(Keys::RecLameBitrate, snapBitrate(unsignedFieldValue(typed)));
        context.changed();
    });

    auto* fields = new QFormLayout();
    fields->addRow(checkBox(context, u"Preferences/Encoding/EncodeOgg", Keys::RecLameEncodeOgg,
                            "lameEncodeOggBox", page));
    fields->addRow(checkBox(context, u"Preferences/Encoding/EncodeAac", Keys::RecLameEncodeAac,
                            "lameEncodeAacBox", page));
    fields->addRow(checkBox(context, u"Preferences/Encoding/Continuous", Keys::RecLameContinuous,
                            "lameContinuousBox", page));
    fields->addRow(rowLabel(u"Preferences/Encoding/Bitrate", bitrate, page), bitrate);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(fields);
    layout->addWidget(helpText(u"Preferences/Encoding/Notes", "encodingNotesText", page));
    layout->addStretch(1);
    applyPreferenceTexts(*page, *context.language);
    return page;
}

QWidget* buildAdvancedPage(const PageContext& context, const Player::OutputDeviceList& devices,
                           QWidget* parent) {
    QWidget* page = newPage("advancedPage", u"Preferences/Advanced/Tab", parent);

    QGroupBox* cards = groupBox(u"Preferences/Advanced/SoundCards", "soundCardsGroup", page);
    auto* list = new QListWidget(cards);
    nameControl(*list, "soundCardList", u"Preferences/Advanced/SoundCardList");
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    // Each row carries the player's number for its device: the player's
    // list leaves devices out, so a row's position is no device number.
    const QList<int> chosen =
        deviceSelectionNumbers(toQString(context.working->getString(Keys::PlayOnDevices)));
    for (const Player::OutputDevice& device : devices) {
        auto* item = new QListWidgetItem(toQString(device.name), list);
        item->setData(Qt::UserRole, device.number);
        if (device.name == EString(kDefaultDeviceName)) {
            item->setData(kItemTextKeyRole, QStringLiteral("Preferences/Advanced/DefaultDevice"));
        }
        item->setSelected(chosen.contains(device.number));
    }
    QObject::connect(list, &QListWidget::itemSelectionChanged, list, [context, list] {
        QList<int> numbers;
        for (const QListWidgetItem* item : list->selectedItems()) {
            numbers << item->data(Qt::UserRole).toInt();
        }
        context.working->setString(Keys::PlayOnDevices, fromQString(deviceSelectionText(numbers)));
        context.changed();
    });
    auto* cardsLayout = new QVBoxLayout(cards);
    cardsLayout->addWidget(list);

    QGroupBox* proxy = groupBox(u"Preferences/Advanced/Proxy", "proxyGroup", page);
    auto* proxyRow = new QHBoxLayout();
    proxyRow->addWidget(
        textField(context, Keys::Proxy, "proxyField", u"Preferences/Advanced/ProxyAddress", proxy),
        1);
    proxyRow->addWidget(new QLabel(QStringLiteral(":"), proxy));
    proxyRow->addWidget(numberField(context, Keys::ProxyPort, "proxyPortField",
                                    u"Preferences/Advanced/ProxyPort", proxy));
    auto* proxyLayout = new QVBoxLayout(proxy);
    proxyLayout->addWidget(checkBox(context, u"Preferences/Advanced/UseSystemProxy",
                                    Keys::UseSystemProxy, "useSystemProxyBox", proxy));
    proxyLayout->addLayout(proxyRow);

    struct NumberRow {
        const char16_t* text;
        const char16_t* key;
        const char* objectName;
    };
    const NumberRow numberRows[] = {
        {u"Preferences/Advanced/BufferSize", Keys::BufferSize, "bufferSizeField"},
        {u"Preferences/Advanced/ReconnectRetries", Keys::ReconnectRetries, "reconnectRetriesField"},
        {u"Preferences/Advanced/RestartRetries", Keys::RestartRetries, "restartRetriesField"},
    };
    auto* fields = new QFormLayout();
    for (const NumberRow& row : numberRows) {
        QLineEdit* field = numberField(context, row.key, row.objectName, row.text, page);
        fields->addRow(rowLabel(row.text, field, page), field);
    }
    fields->addRow(
        helpText(u"Preferences/Advanced/RestartRetriesNote", "restartRetriesNote", page));

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(cards);
    layout->addLayout(fields);
    layout->addWidget(proxy);
    layout->addStretch(1);
    applyPreferenceTexts(*page, *context.language);
    return page;
}

} // namespace UI
