#pragma once
// The autolink scanner: finds web, "www.", e-mail, "mailto:"/"xmpp:" and angle-bracket
// addresses in a text node's text, one left-to-right pass without patterns, and splits the
// text into pieces: plain ranges and recognised links (`AutolinkMd` decides each one).
#include "rill_markdown/brindle/autolink.h"

#include <QList>
#include <QStringView>

namespace rill {

struct AutolinkPiece {
    qsizetype start = 0; // range in the text; for a link, the label without cut punctuation
    qsizetype end = 0;
    std::optional<detail::Autolink> link;
    bool operator==(const AutolinkPiece&) const = default;
};

// A quick test: the text holds ":", "<", "@" or a "www." start.
bool mayHoldLink(QStringView text);
// The pieces of the text in order; a text without links is one plain piece.
QList<AutolinkPiece> autolinkPieces(QStringView text);

} // namespace rill
