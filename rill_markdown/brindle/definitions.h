#pragma once
// Link reference and footnote definitions of a whole text, and the line tests, link
// targets and unescaping they are built from.
//
// `MarkdownDefinitions::collect` runs over the whole text before any block is parsed;
// every parse of a part of the text looks labels up in the result. Nothing here fails:
// a line that is not a definition is simply not collected.
#include "rill_markdown/brindle/scanner.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <optional>

namespace rill {

struct MdLinkDefinition {
    QString url; // never empty; unescaped and entity-decoded
    std::optional<QString> title;
    bool operator==(const MdLinkDefinition&) const = default;
};

struct LinkTarget {
    QString url;
    std::optional<QString> title;
};

struct LinkDefinitionMatch {
    MdLinkDefinition definition;
    QString label; // as written
};

struct FootnoteDefinitionMatch {
    QString label;     // as written
    MdLineViews lines; // content lines, views into the lines given
    qsizetype next;    // index of the first line after the footnote
};

struct CommentEnd {
    qsizetype next; // index of the line after the one holding "-->"
    QStringView rest; // text after "-->" on that line
};

class MarkdownDefinitions {
public:
    // The shared empty instance: no definitions, no record set.
    MarkdownDefinitions();

    static MarkdownDefinitions collect(const QString& text);
    static MarkdownDefinitions collectLines(const QStringList& lines);
    static MarkdownDefinitions collectLines(const MdLineViews& lines);

    // Lookups by label; with a record set, every lookup adds "l:" or "f:" + normalised label,
    // except that a link label longer than any definition's can be (999 units, a whitespace
    // run counting one) is answered none at once, unrecorded: no definition can change it.
    std::optional<MdLinkDefinition> link(const QString& label) const;
    std::optional<int> footnote(const QString& label) const;

    // A view on the same maps that records its lookups into `keys` (owned by the caller).
    MarkdownDefinitions recording(QSet<QString>* keys) const;
    // Keys whose meaning differs between this object and `previous`, in insertion order.
    QStringList changedKeys(const MarkdownDefinitions& previous) const;

    static QString normalizeLabel(const QString& label);

    // Labels in the order first defined.
    const QStringList& linkLabels() const { return _data->linkOrder; }
    const QStringList& footnoteLabels() const { return _data->footnoteOrder; }
    MdLinkDefinition linkAt(const QString& normalised) const { return _data->links.value(normalised); }
    int footnoteAt(const QString& normalised) const { return _data->footnotes.value(normalised); }
    bool isEmpty() const { return _data->links.isEmpty() && _data->footnotes.isEmpty(); }

    bool operator==(const MarkdownDefinitions& other) const;
    friend size_t qHash(const MarkdownDefinitions& d, size_t seed = 0)
    {
        return qHashMulti(seed, d._data->links.size(), d._data->footnotes.size());
    }

    // Line tests.
    static std::optional<LinkDefinitionMatch> linkDefinitionAt(QStringView line);
    // `closes` answers for `lines` whether a "\\[" opens a formula (one is made when none is given).
    static std::optional<FootnoteDefinitionMatch> footnoteDefinitionAt(const MdLineViews& lines, qsizetype i,
                                                                       const FormulaCloses* closes = nullptr);
    static bool startsDefinition(QStringView line);
    static bool interruptsParagraph(QStringView trimmedLeft, qsizetype i, const FormulaCloses& closes);
    static CommentEnd htmlCommentEnd(const MdLineViews& lines, qsizetype i);
    static std::optional<LinkTarget> parseLinkTarget(QStringView text, bool strict = false);
    static QString unescapeBackslashes(const QString& text);

private:
    struct Data {
        QStringList linkOrder;
        QHash<QString, MdLinkDefinition> links;
        QStringList footnoteOrder;
        QHash<QString, int> footnotes;
    };
    explicit MarkdownDefinitions(std::shared_ptr<const Data> data) : _data(std::move(data)) {}
    static const std::shared_ptr<const Data>& emptyData();

    std::shared_ptr<const Data> _data;
    QSet<QString>* _recordedKeys = nullptr;
};

} // namespace rill
