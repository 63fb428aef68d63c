#pragma once

#include "foundation/EString.h"

namespace Player {

// Extracts stream addresses from a downloaded playlist. The parsers are
// tolerant token scanners tuned to what stations actually serve, not readers
// of XML or line structure. The station source list asks them in a fixed
// order (ASXParser, XSPFParser, M3UParser, RawFileParser); the first whose canParse
// answers true parses the text, even when it then finds nothing.
//
// Parsers hold no data: one object may serve several threads at once.
class PlaylistParserInterface {
public:
    virtual ~PlaylistParserInterface() = default;
    [[nodiscard]] virtual bool canParse(Foundation::EString text) const = 0;
    // The addresses in document order; empty when there is none.
    [[nodiscard]] virtual Foundation::EStringList parse(Foundation::EString text) const = 0;
};

// ASX and WAX files: the address of every `ref href="..."` element.
class ASXParser final : public PlaylistParserInterface {
public:
    [[nodiscard]] bool canParse(Foundation::EString text) const override;
    [[nodiscard]] Foundation::EStringList parse(Foundation::EString text) const override;
};

// XSPF files ("application/xspf+xml"): the location of every track, in
// document order; a track with several locations gives them all, as
// alternatives to try in turn.
class XSPFParser final : public PlaylistParserInterface {
public:
    [[nodiscard]] bool canParse(Foundation::EString text) const override;
    [[nodiscard]] Foundation::EStringList parse(Foundation::EString text) const override;
};

// PLS files (the name is historical): the value of every FileN= line.
class M3UParser final : public PlaylistParserInterface {
public:
    [[nodiscard]] bool canParse(Foundation::EString text) const override;
    [[nodiscard]] Foundation::EStringList parse(Foundation::EString text) const override;
};

// M3U files and any other text that merely mentions stream addresses; web
// pages are refused.
class RawFileParser final : public PlaylistParserInterface {
public:
    [[nodiscard]] bool canParse(Foundation::EString text) const override;
    [[nodiscard]] Foundation::EStringList parse(Foundation::EString text) const override;
};

// True for an HLS media or master playlist: a text that starts with "#EXTM3U"
// (after an optional byte-order mark and blanks) and holds an "#EXT-X-" tag.
// Such a text is a stream for the audio library, not a list of stations.
[[nodiscard]] bool isHlsText(const Foundation::EString& text);

} // namespace Player
