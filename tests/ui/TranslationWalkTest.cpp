// Every window, page and menu of the program in each shipped language: no
// English text where the language file has its own, and no text that comes
// from no language file at all. Each language is a test of its own, as the
// program comes up once per process.
#include "core/LanguageDefaults.h"
#include "foundation/EConfig.h"
#include "tests/ui/EveryWindow.h"
#include "tests/ui/ProgramUnderTest.h"
#include "tests/ui/ShippedLanguage.h"
#include "ui/MenuCommands.h"
#include "ui/QtText.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

using Foundation::EString;

std::string languageName(const std::string& file) {
    return QString::fromStdString(file).section(QLatin1Char('.'), 1, 1).toStdString();
}

// A text as the comparisons see it: no access marks, one kind of line
// break, no space at the ends, nor the dots of an item that opens a dialog
// or a label's colon, which the program may add.
QString comparable(const QString& text) {
    QString plain = UiTests::withoutAccessMarks(text);
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(QStringLiteral("\n\r"), QStringLiteral("\n"));
    static const QRegularExpression kTail(QStringLiteral("(\\.\\.\\.|\u2026|:)$"));
    return plain.trimmed().remove(kTail).trimmed();
}

// key -> text of one language file.
std::map<QString, QString> textsOf(const QString& path) {
    Foundation::EConfig store;
    EXPECT_TRUE(store.load(EString::fromUtf8(path.toStdString()))) << path.toStdString();
    std::map<QString, QString> texts;
    for (const auto& [key, entry] : store.entries()) {
        texts[UI::toQString(key)] = comparable(UI::toQString(entry.value));
    }
    return texts;
}

// A language text with "%s" or "%d" in it matches what the program made of
// it.
bool matches(const QString& shown, const QString& languageText) {
    if (shown == languageText) {
        return true;
    }
    // A text of nothing but blanks to fill would match anything.
    static const QRegularExpression kBlank(QStringLiteral("%[sd]"));
    if (!languageText.contains(kBlank) ||
        !QString(languageText)
             .remove(kBlank)
             .contains(QRegularExpression(QStringLiteral("\\p{L}")))) {
        return false;
    }
    QString pattern = QRegularExpression::escape(languageText);
    pattern.replace(QStringLiteral("%s"), QStringLiteral(".*"));
    pattern.replace(QStringLiteral("%d"), QStringLiteral("-?\\d+"));
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::DotMatchesEverythingOption)
        .match(shown)
        .hasMatch();
}

struct ShownText {
    QString where; // the window or menu, as the walk names it
    QString path;  // the widget in it
    QString text;
};

// Every text a user can see in the window as it is now: its title, the
// captions, titles, items, placeholders and tool tips of its visible widgets.
void collectWindow(const QString& where, QWidget& window, std::vector<ShownText>& out) {
    const auto add = [&](const QWidget& widget, const QString& text) {
        const QString plain = comparable(text);
        if (!plain.isEmpty()) {
            out.push_back({where, UiTests::widgetPath(widget), plain});
        }
    };
    add(window, window.windowTitle());
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    widgets.prepend(&window);
    for (QWidget* widget : widgets) {
        if (widget != &window && (!widget->isVisibleTo(&window) || widget->isWindow())) {
            continue;
        }
        add(*widget, widget->toolTip());
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            QTextDocument document;
            document.setHtml(label->text());
            add(*label,
                label->textFormat() == Qt::PlainText ||
                        (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()))
                    ? label->text()
                    : document.toPlainText());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            add(*button, button->text());
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            add(*box, box->title());
        } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
            for (int tab = 0; tab < tabs->count(); ++tab) {
                add(*tabs, tabs->tabText(tab));
            }
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int item = 0; item < combo->count(); ++item) {
                add(*combo, combo->itemText(item));
            }
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            add(*field, field->placeholderText());
        } else if (auto* header = qobject_cast<QHeaderView*>(widget)) {
            if (header->model() != nullptr) {
                for (int section = 0; section < header->count(); ++section) {
                    add(*header,
                        header->model()->headerData(section, header->orientation()).toString());
                }
            }
        }
    }
}

// The menu's own items: a station of the user's (presets, favorites,
// history) or a plug-in's name is no caption of ours.
void collectMenu(const QString& where, QMenu& menu, std::vector<ShownText>& out) {
    for (const QAction* item : menu.actions()) {
        const bool named =
            item->menu() != nullptr && (item->menu()->objectName() == QLatin1String("folderMenu") ||
                                        item->menu()->objectName() == QLatin1String("pluginMenu"));
        if (item->isSeparator() || !item->isVisible() || named ||
            item->data().toInt() >= UI::commandNumber(UI::Command::FirstHistory)) {
            continue;
        }
        for (const QString& text : {item->text(), item->toolTip()}) {
            if (const QString plain = comparable(text); !plain.isEmpty()) {
                out.push_back({where, menu.objectName(), plain});
            }
        }
    }
}

// Texts that are no words of any language: names, addresses, numbers and
// units. Kept short on purpose; a caption belongs in the language files.
bool isExempt(const QString& text, const std::set<QString>& names) {
    static const QRegularExpression kNoWord(QStringLiteral("^[^\\p{L}]*(\\p{L}[^\\p{L}]*)?$"));
    static const QRegularExpression kAddress(
        QStringLiteral("^(\\w+://\\S*|[\\w.-]+\\.[a-z]{2,}(/\\S*)?|/\\S*|\\S+@\\S+\\.\\S+)$"));
    static const QRegularExpression kNumberWithUnit(
        QStringLiteral("^[-+]?\\d+([.,]\\d+)?\\s*(%|ms|s|kbps|kBit/s|Hz|kHz|dB|KB|MB|px)?$"));
    return kNoWord.match(text).hasMatch() || kAddress.match(text).hasMatch() ||
           kNumberWithUnit.match(text).hasMatch() || names.contains(text) ||
           text.startsWith(QString::fromUtf16(KestrovaCore::kProductBanner));
}

class TranslationWalkTest : public ::testing::TestWithParam<std::string> {
protected:
    UiTests::ProgramUnderTest program_;
};

TEST_P(TranslationWalkTest, EveryVisibleTextComesFromTheLanguageFile) {
    const QString file = QString::fromStdString(GetParam());
    PROGRAM_UP(program_, [&](Foundation::EConfig& settings) {
        settings.setString(Keys::LanguageFile, EString::fromUtf8("languages/" + GetParam()));
    });
    std::vector<ShownText> shown;
    UiTests::EveryWindow(program_.window(), program_.core())
        .walk([&](const QString& where, QWidget& window) { collectWindow(where, window, shown); },
              [&](const QString& where, QMenu& menu) { collectMenu(where, menu, shown); });
    ASSERT_GT(shown.size(), 100U) << "the walk saw too little to judge";

    // English: the built-in texts and the English file; the other: this
    // language's file.
    std::map<QString, QString> english;
    for (const LanguageText& text : languageDefaults()) {
        english[QString::fromUtf16(text.key)] = comparable(QString::fromUtf16(text.text));
    }
    const QString folder = QStringLiteral(KESTROVA_SOURCE_DIR "/languages/");
    for (const auto& [key, text] : textsOf(folder + QStringLiteral("lang.english.xml"))) {
        english.emplace(key, text);
    }
    const std::map<QString, QString> own = textsOf(folder + file);
    std::vector<QString> known;
    for (const std::string& each : UiTests::shippedLanguageFiles()) {
        for (const auto& [key, text] : textsOf(folder + QString::fromStdString(each))) {
            known.push_back(text);
        }
    }
    for (const auto& [key, text] : english) {
        known.push_back(text);
    }
    std::set<QString> names;
    const LanguageList& languages = UI::Core::instance().languages();
    for (int index = 0; index < languages.count(); ++index) {
        names.insert(UI::toQString(languages.nameAt(index)));
    }

    QStringList untranslated;
    QStringList unknown;
    std::set<std::pair<QString, QString>> judged; // a sheet's buttons are on every page
    for (const ShownText& each : shown) {
        if (!judged.insert({each.path, each.text}).second) {
            continue;
        }
        const QString line = each.where + QStringLiteral(": ") + each.path + QStringLiteral(" \"") +
                             each.text + QLatin1Char('"');
        // English where this language has a text of its own.
        bool translatedHere = false;
        bool englishOnly = false;
        for (const auto& [key, text] : english) {
            if (!matches(each.text, text)) {
                continue;
            }
            const auto ownText = own.find(key);
            if (ownText != own.end() && matches(each.text, ownText->second)) {
                translatedHere = true;
            } else if (ownText != own.end()) {
                englishOnly = true;
            }
        }
        if (englishOnly && !translatedHere) {
            untranslated << line;
            continue;
        }
        const bool fromAFile = std::any_of(known.begin(), known.end(), [&](const QString& text) {
            return matches(each.text, text);
        });
        if (!fromAFile && !isExempt(each.text, names)) {
            unknown << line;
        }
    }
    EXPECT_TRUE(untranslated.isEmpty()) << "English where " << languageName(GetParam())
                                        << " has its own text (" << untranslated.size() << "):\n  "
                                        << untranslated.join(QStringLiteral("\n  ")).toStdString();
    EXPECT_TRUE(unknown.isEmpty()) << "texts from no language file (" << unknown.size() << "):\n  "
                                   << unknown.join(QStringLiteral("\n  ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslationWalkTest,
                         ::testing::ValuesIn(UiTests::shippedLanguageFiles()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             return languageName(param.param);
                         });

} // namespace
