#include "ui/LanguageDialog.h"

#include "core/LanguageList.h"

#include <QApplication>
#include <QFile>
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

} // namespace
