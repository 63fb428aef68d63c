// The desktop program's command-line splitter (the arguments a second start
// passes on arrive through it) over arbitrary text. Checks the rules it
// promises: no token holds a double quote, unquoted tokens hold no space and
// are never one character long, and tokens written back quoted split into
// themselves again. Linked without Qt: the splitter has a file of its own.
#include "foundation/EString.h"
#include "fuzz/FuzzCheck.h"
#include "ui/SplitCommandLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using Foundation::EString;
using Foundation::EStringList;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const EString text =
        EString::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    const EStringList tokens = UI::splitCommandLine(text, false);
    const bool quoted = text.str().find(u'"') != std::u16string::npos;
    std::size_t total = 0;
    for (const EString& token : tokens) {
        FUZZ_CHECK(token.str().find(u'"') == std::u16string::npos);
        if (!quoted) {
            FUZZ_CHECK(token.length() >= 2);
            FUZZ_CHECK(token.str().find(u' ') == std::u16string::npos);
        }
        total += token.length();
    }
    FUZZ_CHECK(total <= text.length());

    const EStringList dropped = UI::splitCommandLine(text, true);
    FUZZ_CHECK(dropped.size() == (tokens.empty() ? 0 : tokens.size() - 1));
    for (std::size_t i = 0; i < dropped.size(); ++i) {
        FUZZ_CHECK(dropped[i] == tokens[i + 1]);
    }

    std::u16string line;
    for (const EString& token : tokens) {
        line += u" \"" + token.str() + u"\"";
    }
    FUZZ_CHECK(UI::splitCommandLine(EString(line), false) == tokens);
    return 0;
}
