#pragma once

// A shipped language file loaded on its own, for windows built with it.
#include "foundation/EConfig.h"

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace UiTests {

// The language store of "languages/<file>" in the source tree, English
// texts beneath it where the file is silent, as the core loads it.
inline Foundation::EConfig shippedLanguage(const char* file) {
    Foundation::EConfig language;
    EXPECT_TRUE(language.load(
        Foundation::EString::fromUtf8(std::string(KESTROVA_SOURCE_DIR) + "/languages/" + file)))
        << file;
    return language;
}

// The file names ("lang.deutsch.xml") of every language in the source
// tree's "languages/", English among them, sorted: a new translation is
// checked as soon as it lies there.
inline std::vector<std::string> shippedLanguageFiles() {
    const QDir folder(QStringLiteral(KESTROVA_SOURCE_DIR "/languages"));
    std::vector<std::string> files;
    for (const QString& file :
         folder.entryList({QStringLiteral("lang.*.xml")}, QDir::Files, QDir::Name)) {
        files.push_back(file.toStdString());
    }
    return files;
}

// The letter after a single "&", lower case; 0 without one.
inline QChar accessKeyOf(const QString& text) {
    static const QRegularExpression marker(QStringLiteral("&([^&])"));
    const QRegularExpressionMatch match = marker.match(QString(text).remove(QStringLiteral("&&")));
    return match.hasMatch() ? match.captured(1).at(0).toLower() : QChar();
}

} // namespace UiTests
