#pragma once

// Opens every window, sheet page and menu of the program in turn and hands
// each to a visitor while it is up: the main window and its menus, the tray
// menu, each page of the Preferences sheet, Find Station, the log window and
// its menu, and the modal dialogs (Open URL, Add Favorite, About, Language).
// The checks of texts and layouts that run over all of them build on it.
#include "core/KestrovaCore.h"
#include "ui/AboutDialog.h"
#include "ui/AddFavoriteDialog.h"
#include "ui/FindStationDialog.h"
#include "ui/LanguageDialog.h"
#include "ui/LogWindow.h"
#include "ui/MainWindow.h"
#include "ui/OpenUrlDialog.h"
#include "ui/PreferencesSheet.h"
#include "ui/SleepDialog.h"
#include "ui/TrayPresenter.h"
#include "ui/UiCore.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace UiTests {

// `where` names the window for failure messages ("Preferences/General").
using WindowVisitor = std::function<void(const QString& where, QWidget& window)>;
using MenuVisitor = std::function<void(const QString& where, QMenu& menu)>;

// A caption as shown: without its "&" access marks.
inline QString withoutAccessMarks(QString text) {
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

// The widget's place under its window, by object names (class names where a
// widget has none), for failure messages.
inline QString widgetPath(const QWidget& widget) {
    QStringList parts;
    for (const QWidget* at = &widget; at != nullptr; at = at->parentWidget()) {
        parts.prepend(at->objectName().isEmpty()
                          ? QString::fromLatin1(at->metaObject()->className())
                          : at->objectName());
        if (at->isWindow()) {
            break;
        }
    }
    return parts.join(QLatin1Char('/'));
}

class EveryWindow {
public:
    EveryWindow(UI::MainWindow& window, KestrovaCore& core) : window_(window), core_(core) {}

    void walk(const WindowVisitor& visitWindow, const MenuVisitor& visitMenu) {
        settle();
        visitWindow(QStringLiteral("Main window"), window_);
        for (QAction* top : window_.menuBar()->actions()) {
            if (top->menu() != nullptr) {
                menuTree(QStringLiteral("Main menu/") + withoutAccessMarks(top->text()),
                         *top->menu(), visitMenu);
            }
        }
        // The window's own menu opens as the right button comes up over its
        // surface, and goes when it closes.
        rightClick(*window_.centralWidget());
        if (QPointer<QMenu> context = window_.findChild<QMenu*>(QStringLiteral("contextMenu"));
            context == nullptr) {
            ADD_FAILURE() << "the main window's menu did not open";
        } else {
            menuTree(QStringLiteral("Main window menu"), *context, visitMenu);
            context->close();
            settle();
        }
        menuTree(QStringLiteral("Tray menu"), window_.tray().menu(), visitMenu);
        preferences(visitWindow);
        findStation(visitWindow);
        logWindow(visitWindow, visitMenu);
        modal(QStringLiteral("Open URL"), visitWindow,
              [this] { UI::openUrl(&window_, core_.language(), [](const QString&) {}); });
        modal(QStringLiteral("Sleep Timer"), visitWindow,
              [this] { static_cast<void>(UI::askSleepMinutes(&window_, core_.language(), 30)); });
        modal(QStringLiteral("Add Favorite"), visitWindow, [this] {
            UI::AddFavoriteRecord record{
                u"Kestrova Test Station", u"http://127.0.0.1/", {u"http://127.0.0.1/stream"}};
            static_cast<void>(UI::editFavorite(record, core_.language(), &window_));
        });
        modal(QStringLiteral("About"), visitWindow, [this] {
            UI::showAbout(&window_, QStringLiteral("https://127.0.0.1/"), core_.language());
        });
        modal(QStringLiteral("Language"), visitWindow, [this] {
            static_cast<void>(
                UI::chooseLanguage(UI::Core::instance().languages(), &window_, core_.language()));
        });
    }

private:
    // Lets pending layout requests and queued refreshes run.
    static void settle() {
        for (int round = 0; round < 3; ++round) {
            QApplication::processEvents();
        }
    }

    // A kept menu is filled as it opens: aboutToShow first, then its
    // submenus the same way. Deep station trees are left at their top.
    void menuTree(const QString& where, QMenu& menu, const MenuVisitor& visitMenu, int depth = 0) {
        emit menu.aboutToShow();
        settle();
        visitMenu(where, menu);
        if (depth >= 2) {
            return;
        }
        for (QAction* item : menu.actions()) {
            // A folder of stations holds the user's stations, no captions.
            if (item->menu() != nullptr &&
                item->menu()->objectName() != QLatin1String("folderMenu")) {
                menuTree(where + QLatin1Char('/') + withoutAccessMarks(item->text()), *item->menu(),
                         visitMenu, depth + 1);
            }
        }
    }

    void preferences(const WindowVisitor& visitWindow) {
        QPointer<QDialog> sheet = UI::Core::instance().preferences().prepare(
            &window_, core_.sharedSettings(), core_.language(), {});
        ASSERT_NE(sheet, nullptr);
        settle();
        auto* pages = sheet->findChild<QTabWidget*>(QStringLiteral("preferencePages"));
        ASSERT_NE(pages, nullptr);
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            settle();
            visitWindow(QStringLiteral("Preferences/") + withoutAccessMarks(pages->tabText(page)),
                        *sheet);
        }
        sheet->reject();
        settle();
    }

    void findStation(const WindowVisitor& visitWindow) {
        UI::showFindStation(window_, core_);
        settle();
        QPointer<UI::FindStationDialog> dialog = window_.findChild<UI::FindStationDialog*>();
        ASSERT_NE(dialog, nullptr);
        visitWindow(QStringLiteral("Find Station"), *dialog);
        dialog->close();
        settle();
    }

    void logWindow(const WindowVisitor& visitWindow, const MenuVisitor& visitMenu) {
        UI::LogWindow& log = UI::Core::instance().logWindow();
        log.showLog();
        settle();
        visitWindow(QStringLiteral("Log window"), log);
        // Its menu opens as the right button comes up over the list.
        auto* view = log.findChild<QListView*>(QStringLiteral("logView"));
        ASSERT_NE(view, nullptr);
        rightClick(*view->viewport());
        QPointer<QMenu> menu = log.findChild<QMenu*>(QStringLiteral("logMenu"));
        if (menu == nullptr) {
            ADD_FAILURE() << "the log window's menu did not open";
        } else {
            visitMenu(QStringLiteral("Log window menu"), *menu);
            menu->close();
        }
        log.hideLog();
        settle();
    }

    static void rightClick(QWidget& surface) {
        const QPoint inside(20, 8);
        const QPoint global = surface.mapToGlobal(inside);
        QMouseEvent press(QEvent::MouseButtonPress, inside, global, Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&surface, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, inside, global, Qt::RightButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&surface, &release);
    }

    // Runs `open`, which shows a modal dialog and returns once it closes;
    // the dialog is visited, then cancelled.
    static void modal(const QString& where, const WindowVisitor& visitWindow,
                      const std::function<void()>& open) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            seen = true;
            settle();
            visitWindow(where, *dialog);
            dialog->reject();
        });
        open();
        settle();
        EXPECT_TRUE(seen) << where.toStdString() << ": no dialog opened";
    }

    UI::MainWindow& window_;
    KestrovaCore& core_;
};

} // namespace UiTests
