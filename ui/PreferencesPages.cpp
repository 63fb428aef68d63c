#include "ui/PreferencesPages.h"

#include "core/AppPaths.h"
#include "foundation/ProgramPath.h"
#include "settings/SettingsKeys.h"
#include "ui/LinkLabel.h"
#include "ui/PeakMeter.h"
#include "ui/QtText.h"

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

void nameControl(QWidget& control, const char* objectName, const QString& accessibleName) {
    control.setObjectName(QLatin1String(objectName));
    control.setAccessibleName(accessibleName);
}

QWidget* newPage(const char* objectName, const QString& title, QWidget* parent) {
    auto* page = new QWidget(parent);
    nameControl(*page, objectName, title);
    return page;
}

QLabel* helpText(const QString& text, const char* objectName, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    nameControl(*label, objectName, text);
    label->setWordWrap(true);
    return label;
}

QCheckBox* checkBox(const PageContext& context, const QString& text, const char16_t* key,
                    const char* objectName, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    nameControl(*box, objectName, text);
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
                     const QString& accessibleName, QWidget* parent) {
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
                       const QString& accessibleName, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    nameControl(*field, objectName, accessibleName);
    field->setText(QString::number(context.working->getInt(key)));
    QObject::connect(field, &QLineEdit::textChanged, field, [context, key](const QString& text) {
        context.working->setInt(key, signedFieldValue(text));
        context.changed();
    });
    return field;
}

QPushButton* browseButton(const char* objectName, const QString& accessibleName, QWidget* parent) {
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

QPushButton* colourButton(const PageContext& context, const QString& text, const char16_t* key,
                          const char* objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    nameControl(*button, objectName, text);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [context, key, button, text] {
        QColorDialog chooser(colourFromSetting(context.working->getColor(key)), button->window());
        chooser.setObjectName(QStringLiteral("colourChooser"));
        chooser.setWindowTitle(text);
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
QString chooseFile(QWidget* owner, const QString& filter, const QString& startFile,
                   QDir::Filters filters = {}) {
    QFileDialog chooser(owner, QStringLiteral("Open"), QString(), filter);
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
// The pages

QWidget* buildGeneralPage(const PageContext& context, QWidget* parent) {
    QWidget* page = newPage("generalPage", QStringLiteral("General"), parent);

    auto* window = new QGroupBox(QStringLiteral("Main Window"), page);
    nameControl(*window, "mainWindowGroup", window->title());
    auto* windowLayout = new QVBoxLayout(window);
    struct Row {
        const char* text;
        const char16_t* key;
        const char* objectName;
    };
    const Row windowRows[] = {
        {"Always on top", Keys::AlwaysOnTop, "alwaysOnTopBox"},
        {"Disable popups", Keys::DisablePopups, "disablePopupsBox"},
        {"Always show tray icon", Keys::PersistentTrayIcon, "persistentTrayIconBox"},
        {"Minimize to tray", Keys::TrayOnMinimize, "trayOnMinimizeBox"},
        {"Minimize to tray on close", Keys::TrayOnClose, "trayOnCloseBox"},
        {"Balloon tooltips", Keys::BalloonTooltip, "balloonTooltipBox"},
    };
    for (const Row& row : windowRows) {
        windowLayout->addWidget(
            checkBox(context, QLatin1String(row.text), row.key, row.objectName, window));
    }

    auto* meter = new QGroupBox(QStringLiteral("Peakmeter"), page);
    nameControl(*meter, "peakMeterGroup", meter->title());
    auto* meterLayout = new QVBoxLayout(meter);
    meterLayout->addWidget(
        checkBox(context, QStringLiteral("Enabled"), Keys::PeakEnabled, "peakEnabledBox", meter));
    meterLayout->addWidget(checkBox(context, QStringLiteral("Adjust by volume"),
                                    Keys::PeakAdjustByVolume, "peakAdjustByVolumeBox", meter));
    meterLayout->addWidget(colourButton(context, QStringLiteral("Background color"),
                                        Keys::PeakColorC, "peakBackgroundButton", meter));
    meterLayout->addWidget(colourButton(context, QStringLiteral("Top gradient"), Keys::PeakColorA,
                                        "peakTopButton", meter));
    meterLayout->addWidget(colourButton(context, QStringLiteral("Bottom gradient"),
                                        Keys::PeakColorB, "peakBottomButton", meter));
    meterLayout->addStretch(1);

    auto* startup = new QGroupBox(QStringLiteral("Startup"), page);
    nameControl(*startup, "startupGroup", startup->title());
    auto* startupLayout = new QVBoxLayout(startup);
    startupLayout->addWidget(checkBox(context, QStringLiteral("Start hidden"), Keys::StartHidden,
                                      "startHiddenBox", startup));
    startupLayout->addWidget(checkBox(context, QStringLiteral("Automatically start playback"),
                                      Keys::AutoPlayOnStart, "autoPlayOnStartBox", startup));

    auto* groups = new QHBoxLayout();
    groups->addWidget(window);
    groups->addWidget(meter);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(groups);
    layout->addWidget(startup);
    layout->addWidget(checkBox(context, QStringLiteral("Check for station list updates at start"),
                               Keys::AutoUpdatePresets, "autoUpdatePresetsBox", page));
    layout->addWidget(checkBox(context,
                               QStringLiteral("Check for new versions of Kestrova at start"),
                               Keys::AutoUpdateKestrovaVersion, "autoUpdateVersionBox", page));
    layout->addStretch(1);
    return page;
}

QWidget* buildMorePage(const PageContext& context, QWidget* parent) {
    QWidget* page = newPage("morePage", QStringLiteral("More"), parent);

    QLineEdit* history = numberField(context, Keys::MaxHistoryLength, "maxHistoryLengthField",
                                     QStringLiteral("Max history length"), page);
    QLineEdit* icon = textField(context, Keys::IconPath, "iconPathField",
                                QStringLiteral("Application icon"), page);
    QPushButton* iconBrowse = browseButton("iconPathBrowse", QStringLiteral("Choose icon"), page);
    connectBrowse(context, iconBrowse, icon, Keys::IconPath, [page] {
        return chooseFile(page, QStringLiteral("Icon files (*.png *.svg *.ico)"), QString());
    });
    QLineEdit* language = textField(context, Keys::LanguageFile, "languageFileField",
                                    QStringLiteral("Language file"), page);
    QPushButton* languageBrowse =
        browseButton("languageFileBrowse", QStringLiteral("Choose language file"), page);
    connectBrowse(context, languageBrowse, language, Keys::LanguageFile, [page, context] {
        // Where the program would load it from: the program folder, or the
        // install's shipped languages.
        const EString current =
            AppPaths::findDataFile(context.working->getString(Keys::LanguageFile));
        return chooseFile(page, QStringLiteral("Language XML files (lang.*.xml)"),
                          toQString(current));
    });
    QLineEdit* editor =
        textField(context, Keys::Editor, "editorField", QStringLiteral("File editor"), page);
    QPushButton* editorBrowse =
        browseButton("editorBrowse", QStringLiteral("Choose file editor"), page);
    connectBrowse(context, editorBrowse, editor, Keys::Editor, [page] {
        return chooseFile(page, QStringLiteral("Executable files (*)"), QString(),
                          QDir::AllDirs | QDir::Files | QDir::Executable | QDir::NoDot);
    });

    auto* fields = new QFormLayout();
    fields->addRow(QStringLiteral("Max history length"), history);
    fields->addRow(QStringLiteral("Application icon"), fieldWithButton(icon, iconBrowse, page));
    fields->addRow(QStringLiteral("Language file"),
                   fieldWithButton(language, languageBrowse, page));
    fields->addRow(QStringLiteral("File editor"), fieldWithButton(editor, editorBrowse, page));

    auto* messenger = new QGroupBox(QStringLiteral("Messenger String"), page);
    nameControl(*messenger, "messengerGroup", messenger->title());
    auto* messengerLayout = new QVBoxLayout(messenger);
    messengerLayout->addWidget(textField(context, Keys::IRCString, "messengerStringField",
                                         QStringLiteral("Messenger String"), messenger));
    messengerLayout->addWidget(
        helpText(QStringLiteral("%title% - Title of the radio station\n"
                                "%url% - Radio station URL\n"
                                "%track% - Formatted track name\n"
                                "%source% - Current playback source\n"
                                "%version% - Kestrova Radio's version\n"
                                "%time% - Time connected\n"
                                "%tracktime% - Time playing the current track"),
                 "messengerHelpText", messenger));

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(fields);
    layout->addWidget(messenger);
    layout->addStretch(1);
    return page;
}

QWidget* buildRecordingPage(const PageContext& context, QWidget* parent) {
    QWidget* page = newPage("recordingPage", QStringLiteral("Recording"), parent);

    QLineEdit* folder = textField(context, Keys::RecPath, "recordingPathField",
                                  QStringLiteral("Path to recording folder"), page);
    QPushButton* folderBrowse =
        browseButton("recordingPathBrowse", QStringLiteral("Choose recording folder"), page);
    connectBrowse(context, folderBrowse, folder, Keys::RecPath, [page, folder] {
        QFileDialog chooser(page,
                            QStringLiteral("Please select a folder to store recorded streams in."),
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
                                   QStringLiteral("File pattern"), page);
    QLineEdit* date =
        textField(context, Keys::RecDateFormat, "dateFormatField", QStringLiteral("Date"), page);
    QLineEdit* time =
        textField(context, Keys::RecTimeFormat, "timeFormatField", QStringLiteral("Time"), page);

    // Kilobytes on the page, bytes in the settings.
    auto* buffer = new QLineEdit(page);
    nameControl(*buffer, "maxBufferField", QStringLiteral("Maximum buffer size"));
    buffer->setText(QString::number(context.working->getInt(Keys::RecMaxBuffer) / 1024));
    QObject::connect(buffer, &QLineEdit::textChanged, buffer, [context](const QString& text) {
        context.working->setInt(Keys::RecMaxBuffer,
                                static_cast<std::int32_t>(unsignedFieldValue(text) * 1024U));
        context.changed();
    });

    auto* reference = new LinkLabel(page);
    // Without a scheme so that it fits the label's width; opened as http.
    reference->setText(QStringLiteral("en.cppreference.com/w/c/chrono/strftime"));
    reference->setObjectName(QStringLiteral("formatReferenceLink"));

    auto* fields = new QFormLayout();
    fields->addRow(QStringLiteral("Path to recording folder"),
                   fieldWithButton(folder, folderBrowse, page));
    fields->addRow(QStringLiteral("File pattern"), pattern);
    fields->addRow(helpText(QStringLiteral("%title% - Title of the radio station\n"
                                           "%track% - Track name\n"
                                           "%date% + %time% - Date and time, formatted below\n"
                                           "%unix% - Seconds since 1970\n"
                                           "Example: %title%\\%track% creates a folder for "
                                           "each station."),
                            "filePatternHelpText", page));
    fields->addRow(QStringLiteral("Date"), date);
    fields->addRow(QStringLiteral("Time"), time);
    fields->addRow(QString(), reference);
    fields->addRow(QStringLiteral("Maximum buffer size"), buffer);
    fields->addRow(helpText(QStringLiteral("Size in kilobytes, 0 to disable recording buffer."),
                            "maxBufferHelpText", page));
    fields->addRow(checkBox(context, QStringLiteral("Cut MP3 and AAC files on whole frames"),
                            Keys::RecCleanCuts, "cleanCutsBox", page));
    fields->addRow(checkBox(context, QStringLiteral("Tag MP3 and AAC files with title and station"),
                            Keys::RecWriteTags, "writeTagsBox", page));

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(fields);
    layout->addStretch(1);
    return page;
}

QWidget* buildEncodingPage(const PageContext& context, QWidget* parent) {
    QWidget* page = newPage("encodingPage", QStringLiteral("Encoding"), parent);

    // The field keeps what the user typed; the settings take the valid rate.
    auto* bitrate = new QLineEdit(page);
    nameControl(*bitrate, "lameBitrateField", QStringLiteral("Encoding Bitrate (***)"));
    bitrate->setText(QString::number(context.working->getInt(Keys::RecLameBitrate)));
    QObject::connect(bitrate, &QLineEdit::textChanged, bitrate, [context](const QString& text) {
        context.working->setInt(Keys::RecLameBitrate, snapBitrate(unsignedFieldValue(text)));
        context.changed();
    });

    auto* fields = new QFormLayout();
    fields->addRow(checkBox(context, QStringLiteral("Encode Ogg Vorbis as MP3 (*)"),
                            Keys::RecLameEncodeOgg, "lameEncodeOggBox", page));
    fields->addRow(checkBox(context, QStringLiteral("Encode AAC as MP3 (*)"),
                            Keys::RecLameEncodeAac, "lameEncodeAacBox", page));
    fields->addRow(checkBox(context, QStringLiteral("Continuous Encoding (**)"),
                            Keys::RecLameContinuous, "lameContinuousBox", page));
    fields->addRow(QStringLiteral("Encoding Bitrate (***)"), bitrate);

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(fields);
    layout->addWidget(helpText(QStringLiteral("* Bypass direct stream save\n"
                                              "** This will use CPU even when not recording\n"
                                              "*** Valid bitrates: 32, 40, 48, 56, 64, 80, 96, "
                                              "112, 128, 160, 192, 224, 256, 320 "
                                              "(128 recommended)"),
                               "encodingNotesText", page));
    layout->addStretch(1);
    return page;
}

QWidget* buildAdvancedPage(const PageContext& context, const Player::OutputDeviceList& devices,
                           QWidget* parent) {
    QWidget* page = newPage("advancedPage", QStringLiteral("Advanced"), parent);

    auto* cards = new QGroupBox(QStringLiteral("Soundcards (requires restart of playback)"), page);
    nameControl(*cards, "soundCardsGroup", cards->title());
    auto* list = new QListWidget(cards);
    nameControl(*list, "soundCardList", QStringLiteral("Soundcards"));
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    // Each row carries the player's number for its device: the player's
    // list leaves devices out, so a row's position is no device number.
    const QList<int> chosen =
        deviceSelectionNumbers(toQString(context.working->getString(Keys::PlayOnDevices)));
    for (const Player::OutputDevice& device : devices) {
        auto* item = new QListWidgetItem(toQString(device.name), list);
        item->setData(Qt::UserRole, device.number);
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

    auto* proxy = new QGroupBox(
        QStringLiteral("Proxy support (address and port, may require restart)"), page);
    nameControl(*proxy, "proxyGroup", proxy->title());
    auto* proxyRow = new QHBoxLayout();
    proxyRow->addWidget(
        textField(context, Keys::Proxy, "proxyField", QStringLiteral("Proxy address"), proxy), 1);
    proxyRow->addWidget(new QLabel(QStringLiteral(":"), proxy));
    proxyRow->addWidget(numberField(context, Keys::ProxyPort, "proxyPortField",
                                    QStringLiteral("Proxy port"), proxy));
    auto* proxyLayout = new QVBoxLayout(proxy);
    proxyLayout->addWidget(checkBox(
        context, QStringLiteral("Use the system's proxy settings (overrides values below)"),
        Keys::UseSystemProxy, "useSystemProxyBox", proxy));
    proxyLayout->addLayout(proxyRow);

    auto* fields = new QFormLayout();
    fields->addRow(QStringLiteral("Buffer size (in milliseconds)"),
                   numberField(context, Keys::BufferSize, "bufferSizeField",
                               QStringLiteral("Buffer size (in milliseconds)"), page));
    fields->addRow(QStringLiteral("Retries per source"),
                   numberField(context, Keys::ReconnectRetries, "reconnectRetriesField",
                               QStringLiteral("Retries per source"), page));
    fields->addRow(QStringLiteral("Retries from scratch"),
                   numberField(context, Keys::RestartRetries, "restartRetriesField",
                               QStringLiteral("Retries from scratch"), page));
    fields->addRow(
        helpText(QStringLiteral("(redownload any playlists)"), "restartRetriesNote", page));

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(cards);
    layout->addLayout(fields);
    layout->addWidget(proxy);
    layout->addStretch(1);
    return page;
}

} // namespace UI
