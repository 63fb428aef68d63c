// Every window, sheet page and dialog in each shipped language, at the
// default font and at one and a half times its size: no caption, label, tab
// title or menu title is cut. One case per language and font size, as the
// program comes up once per process. The scale factors run the German case
// again in processes of their own, as QT_SCALE_FACTOR is read once, before
// the application exists.
#include "tests/support/ChildProcess.h"
#include "tests/ui/EveryWindow.h"
#include "tests/ui/ProgramUnderTest.h"
#include "tests/ui/ShippedLanguage.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <tuple>

namespace {

// Why a widget cuts its text, or empty when it shows all of it.
QString cutIn(QWidget& widget) {
    const auto tooNarrow = [](int need, int have) {
        return QStringLiteral("needs %1 px, has %2").arg(need).arg(have);
    };
    if (auto* label = qobject_cast<QLabel*>(&widget)) {
        if (label->text().isEmpty() || label->pixmap().isNull() == false) {
            return {};
        }
        const QRect room = label->contentsRect();
        if (label->wordWrap()) {
            const int need = label->heightForWidth(label->width());
            return need > label->height() ? QStringLiteral("wrapped text needs %1 px high, has %2")
                                                .arg(need)
                                                .arg(label->height())
                                          : QString();
        }
        const int need = label->sizeHint().width() - (label->width() - room.width());
        return need > room.width() ? tooNarrow(need, room.width()) : QString();
    }
    if (auto* box = qobject_cast<QCheckBox*>(&widget)) {
        return box->sizeHint().width() > box->width()
                   ? tooNarrow(box->sizeHint().width(), box->width())
                   : QString();
    }
    if (auto* radio = qobject_cast<QRadioButton*>(&widget)) {
        return radio->sizeHint().width() > radio->width()
                   ? tooNarrow(radio->sizeHint().width(), radio->width())
                   : QString();
    }
    if (auto* button = qobject_cast<QPushButton*>(&widget)) {
        // Measured against the room the style draws the caption in, not
        // against its smallest button width.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        if (button->isDefault() || button->autoDefault()) {
            option.features |= QStyleOptionButton::AutoDefaultButton;
        }
        const QRect room =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        int need =
            button->fontMetrics().horizontalAdvance(UiTests::withoutAccessMarks(button->text()));
        if (!button->icon().isNull()) {
            need += button->iconSize().width() + 4;
        }
        return !button->text().isEmpty() && need > room.width() ? tooNarrow(need, room.width())
                                                                : QString();
    }
    if (auto* box = qobject_cast<QGroupBox*>(&widget)) {
        return box->minimumSizeHint().width() > box->width()
                   ? tooNarrow(box->minimumSizeHint().width(), box->width())
                   : QString();
    }
    if (auto* tabs = qobject_cast<QTabBar*>(&widget)) {
        return tabs->sizeHint().width() > tabs->width()
                   ? QStringLiteral("tab titles need %1 px, have %2")
                         .arg(tabs->sizeHint().width())
                         .arg(tabs->width())
                   : QString();
    }
    if (auto* bar = qobject_cast<QMenuBar*>(&widget)) {
        const auto* more = bar->findChild<QWidget*>(QStringLiteral("qt_menubar_ext_button"));
        return more != nullptr && more->isVisible() ? QStringLiteral("menu titles behind »")
                                                    : QString();
    }
    return {};
}

// Each visible widget of the window whose text is cut, with the reason.
void collectCuts(const QString& where, QWidget& window, QStringList& cuts) {
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&window) || widget->isWindow()) {
            continue;
        }
        if (const QString why = cutIn(*widget); !why.isEmpty()) {
            QString text;
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                text = label->text();
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                text = button->text();
            } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
                text = box->title();
            }
            cuts << where + QStringLiteral(": ") + UiTests::widgetPath(*widget) +
                        QStringLiteral(" \"") + text.left(60) + QStringLiteral("\" ") + why;
        }
    }
}

// (language file, font size in percent of the default)
using Case = std::tuple<std::string, int>;

class LayoutFitTest : public ::testing::TestWithParam<Case> {
protected:
    UiTests::ProgramUnderTest program_;
};

TEST_P(LayoutFitTest, NothingIsCut) {
    const std::string file = std::get<0>(GetParam());
    const int percent = std::get<1>(GetParam());
    if (percent != 100) {
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * percent / 100.0);
        QApplication::setFont(font);
    }
    PROGRAM_UP(program_, [&](Foundation::EConfig& settings) {
        settings.setString(Keys::LanguageFile, Foundation::EString::fromUtf8("languages/" + file));
    });
    QStringList cuts;
    int windows = 0;
    UiTests::EveryWindow(program_.window(), program_.core())
        .walk(
            [&](const QString& where, QWidget& window) {
                ++windows;
                collectCuts(where, window, cuts);
            },
            [](const QString&, QMenu&) {});
    ASSERT_GE(windows, 10) << "the walk saw too little to judge";
    cuts.removeDuplicates();
    EXPECT_TRUE(cuts.isEmpty()) << "cut texts (" << cuts.size() << "):\n  "
                                << cuts.join(QStringLiteral("\n  ")).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Languages, LayoutFitTest,
                         ::testing::Combine(::testing::ValuesIn(UiTests::shippedLanguageFiles()),
                                            ::testing::Values(100, 150)),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             const std::string& file = std::get<0>(param.param);
                             return file.substr(5, file.size() - 9) + "_" +
                                    std::to_string(std::get<1>(param.param));
                         });

// The German case at each scale factor, each in a process of its own.
TEST(LayoutFitAtScaleFactors, GermanIsCutAtNoScaleFactor) {
    for (const char* factor : {"1", "1.25", "1.5", "2"}) {
        const ChildResult run = runChild(
            "/proc/self/exe", {"--gtest_filter=Languages/LayoutFitTest.NothingIsCut/deutsch_100"},
            {std::string("QT_SCALE_FACTOR=") + factor, "QT_QPA_PLATFORM=offscreen"},
            std::chrono::seconds(120));
        EXPECT_EQ(run.exitCode, 0) << "at " << factor << ":\n" << run.out;
        EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos)
            << "at " << factor << ": did not run\n"
            << run.out;
    }
}

} // namespace
