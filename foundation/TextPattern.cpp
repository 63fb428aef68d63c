#include "foundation/TextPattern.h"

#include <string>
#include <string_view>

namespace Foundation {

namespace {

// True when `pattern` holds at most `most` conversions, each one of
// `conversions`, besides any number of "%%". Language files are outside
// input: a "%s" where a number is passed would make the formatter read
// memory that is not there.
bool formatIsSafe(const EString& pattern, std::u16string_view conversions, int most = 1) {
    const std::u16string& s = pattern.str();
    const auto isDigit = [&s](std::size_t i) {
        return i < s.size() && s[i] >= u'0' && s[i] <= u'9';
    };
    int count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != u'%') {
            continue;
        }
        ++i;
        if (i < s.size() && s[i] == u'%') {
            continue;
        }
        while (i < s.size() &&
               std::u16string_view(u"-+ #0").find(s[i]) != std::u16string_view::npos) {
            ++i;
        }
        while (isDigit(i)) {
            ++i;
        }
        if (i < s.size() && s[i] == u'.') {
            ++i;
            while (isDigit(i)) {
                ++i;
            }
        }
        if (i >= s.size() || conversions.find(s[i]) == std::u16string_view::npos ||
            ++count > most) {
            return false;
        }
    }
    return true;
}

} // namespace

EString fillText(const EString& pattern, const EString& value) {
    if (!formatIsSafe(pattern, u"s")) {
        return pattern + u" " + value;
    }
    return EString().format(pattern.c_str(), value.c_str());
}

EString fillTexts(const EString& pattern, const EString& first, const EString& second) {
    if (!formatIsSafe(pattern, u"s", 2)) {
        return pattern + u" " + first + u" " + second;
    }
    return EString().format(pattern.c_str(), first.c_str(), second.c_str());
}

EString fillNumber(const EString& pattern, int value) {
    if (!formatIsSafe(pattern, u"di")) {
        return pattern + u" " + EString().format(u"%d", value);
    }
    return EString().format(pattern.c_str(), value);
}

} // namespace Foundation
