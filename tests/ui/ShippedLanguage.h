#pragma once

// A shipped language file loaded on its own, for windows built with it.
#include "foundation/EConfig.h"

#include <QRegularExpression>
#include <QString>
#include <gtest/gtest.h>
#include <string>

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

// The letter after a single "&", lower case; 0 without one.
inline QChar accessKeyOf(const QString& text) {
    static const QRegularExpression marker(QStringLiteral("&([^&])"));
    const QRegularExpressionMatch match = marker.match(QString(text).remove(QStringLiteral("&&")));
    return match.hasMatch() ? match.captured(1).at(0).toLower() : QChar();
}

} // namespace UiTests
