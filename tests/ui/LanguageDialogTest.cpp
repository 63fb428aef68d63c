#include "ui/LanguageDialog.h"

#include "core/LanguageDefaults.h"
#include "core/LanguageList.h"
#include "tests/ui/ShippedLanguage.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A folder of language files; the dialog only needs their names.
class LanguageDialogTest : public ::testing::Test {
protected:
    LanguageList languagesNamed(const QStringList& files) {
        for (const QString& file : files) {
            QFile touched(folder.filePath(file));
            EXPECT_TRUE(touched.open(QIODevice::WriteOnly));
        }
        return LanguageList({Foundation::EString::fromUtf8(folder.path().toStdString() + "/")});
    }

    // Runs chooseLanguage with `act` done to the dialog once it is open.
    static int choose(const LanguageList& languages,
                      const std::function<void(UI::LanguageDialog&)>& act) {
        QTimer::singleShot(0, [act] {
            auto* dialog = qobject_cast<UI::LanguageDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            act(*dialog);
        });
        return UI::chooseLanguage(languages, nullptr);
    }

    static void click(UI::LanguageDialog& dialog, const char* name) {
        auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr);
        button->click();
    }

    QTemporaryDir folder;
};

TEST_F(LanguageDialogTest, EnglishIsChosenWhenPresent) {
    const LanguageList languages =
        languagesNamed({"lang.deutsch.xml", "lang.english.xml", "lang.suomi.xml"});
    UI::LanguageDialog dialog(languages, nullptr);
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("languageList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Deutsch"));
    EXPECT_EQ(dialog.selectedIndex(), 1);
}

TEST_F(LanguageDialogTest, WithoutEnglishNothingIsChosen) {
    const LanguageList languages = languagesNamed({"lang.deutsch.xml", "lang.englishuk.xml"});
    UI::LanguageDialog dialog(languages, nullptr);
    EXPECT_EQ(dialog.selectedIndex(), -1);
}

TEST_F(LanguageDialogTest, ChoiceIsTheIndexOrMinusOne) {
    const LanguageList languages =
        languagesNamed({"lang.deutsch.xml", "lang.english.xml", "lang.suomi.xml"});
    struct Case {
        const char* name;
        std::function<void(UI::LanguageDialog&)> act;
        int expected;
    };
    const Case cases[] = {
        {"OK keeps English", [](UI::LanguageDialog& d) { click(d, "okButton"); }, 1},
        {"another entry then OK",
         [](UI::LanguageDialog& d) {
             d.findChild<QListWidget*>(QStringLiteral("languageList"))->setCurrentRow(2);
             click(d, "okButton");
         },
         2},
        {"Cancel", [](UI::LanguageDialog& d) { click(d, "cancelButton"); }, -1},
        {"closed", [](UI::LanguageDialog& d) { d.reject(); }, -1},
        {"OK without a selection",
         [](UI::LanguageDialog& d) {
             d.findChild<QListWidget*>(QStringLiteral("languageList"))->clearSelection();
             click(d, "okButton");
         },
         -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose(languages, c.act), c.expected) << c.name;
    }
}

TEST_F(LanguageDialogTest, ShowsTheTextsOfTheLanguageItIsGiven) {
    const LanguageList languages = languagesNamed({"lang.deutsch.xml", "lang.english.xml"});
    const Foundation::EConfig german = UiTests::shippedLanguage("lang.deutsch.xml");
    struct Case {
        const char* name;
        const Foundation::EConfig& language;
        QString title;
        QString greeting;
        QString cancel;
    };
    const Case cases[] = {
        {"built-in English", defaultLanguage(), QStringLiteral("Welcome to Kestrova Radio"),
         QStringLiteral("Welcome to Kestrova Radio!\nPlease choose your preferred language."),
         QStringLiteral("Cancel (use default)")},
        {"German", german, QStringLiteral("Willkommen bei Kestrova Radio"),
         QStringLiteral("Willkommen bei Kestrova Radio!\nBitte wählen Sie Ihre Sprache."),
         QStringLiteral("Abbrechen (Standard verwenden)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UI::LanguageDialog dialog(languages, nullptr, c.language);
        EXPECT_EQ(dialog.windowTitle(), c.title);
        auto* greeting = dialog.findChild<QLabel*>(QStringLiteral("greetingText"));
        ASSERT_NE(greeting, nullptr);
        EXPECT_EQ(greeting->text(), c.greeting);
        auto* cancel = dialog.findChild<QPushButton*>(QStringLiteral("cancelButton"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->text(), c.cancel);
        EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("okButton"))->text(),
                  QStringLiteral("OK"));
    }
}

} // namespace
