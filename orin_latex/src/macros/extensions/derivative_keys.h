#pragma once
// Key=value options in the manner of LaTeX's keyval packages, the settings records of the
// derivative and differential commands built from them, and a raw reader that can give
// back everything it read. None of these report anything: unknown keys and values outside
// a key's accepted set are ignored, bare unknown items become orders.
#include "orin_latex/src/macros/macro_expander.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QStringList>

#include <functional>
#include <optional>

namespace orin::derivative {

struct KeyValue {
    QString key;
    std::optional<QString> value;  // none when the item has no "="
    bool operator==(const KeyValue&) const = default;
};

using DelimPair = std::pair<QString, QString>;

// Items at commas of brace depth 0, each trimmed, then unbraced; empty ones dropped.
QStringList clist(const QString& text);
// The text without one pair of braces enclosing all of it.
QString unbrace(const QString& text);
// Index of the first "=" outside braces, or -1.
qsizetype topLevelEquals(const QString& text);
QList<KeyValue> keyvals(const QString& text);
// Applies the items through `setter`; the unaccepted items without a value, if any, go to
// `setOrders` once at the end.
void applyKeys(const QString& text, const std::function<bool(const QString&, const std::optional<QString>&)>& setter,
               const std::function<void(const QStringList&)>& setOrders);
// No value is true; else whether the trimmed value is "true".
bool boolValue(const std::optional<QString>& value);
// One to three integers "a,b,c" become "\mskip amu plus bmu minus cmu" (empty when all are
// 0); any other text is TeX source and comes back unchanged.
QString rubber(const QString& value);
// Exactly two tokens (spaces aside) as left and right delimiter.
std::optional<DelimPair> delimPair(const QString& value);

// The settings of one derivative call.
struct DvSettings {
    QString infNum, infDen;
    QString frac = QStringLiteral("\\frac"), fracSlash = QStringLiteral("\\slashfrac");
    QString styleVar = QStringLiteral("single"), styleVarSlash = QStringLiteral("single");
    QString styleVarCompact = QStringLiteral("multiple"), styleVarSlashCompact = QStringLiteral("single");
    QHash<QString, QString> scales;
    QHash<QString, DelimPair> delims;
    QHash<QString, QString> separators;
    bool switchStar = false, switchSlash = false, switchBang = false, switchSort = true;
    QStringList sortMethod{QStringLiteral("sign"), QStringLiteral("symbol"), QStringLiteral("abs")};
    QString sortNumerical = QStringLiteral("auto");
    QSet<QString> reversed;
    bool fun = false, fracDelims = false;
    QStringList var{QStringLiteral("none")};
    QStringList order{QStringLiteral("1")};
    QString mixedOrder = QStringLiteral("1");

    QString scale(const QString& target) const { return scales.value(target, QStringLiteral("auto")); }
    // The separator of a position followed by a space, or nothing when it is empty.
    QString sep(const QString& position) const;
};

// The settings of one differential call.
struct DifSettings {
    QString inf;
    QString styleVar = QStringLiteral("multiple"), styleVarStar = QStringLiteral("single");
    bool switchStar = false;
    QStringList var{QStringLiteral("none")};
    QStringList order{QStringLiteral("1")};
    QHash<QString, QString> scales;
    QHash<QString, DelimPair> delims;
    QHash<QString, QString> separators;

    QString scale(const QString& target) const { return scales.value(target, QStringLiteral("auto")); }
    QString sep(const QString& position) const;
};

// The separator of a position followed by a space, or nothing when it is empty.
QString separator(const QHash<QString, QString>& separators, const QString& position);

bool setDvKey(DvSettings& s, const QString& key, const std::optional<QString>& value);
bool setDifKey(DifSettings& s, const QString& key, const std::optional<QString>& value);
// Defaults of the command ("odv", "pdv", ...), then the keys of its optional argument.
DvSettings dvSettings(const QString& command, const MacroArgument* keys);
// Defaults of the command ("odif", "pdif", ...), then the keys of its optional argument.
DifSettings difSettings(const QString& command, const MacroArgument* keys);

// Raw reading over an expander that records every token consumed, spaces included, so that
// `unread` leaves the input as it was.
class RawReader {
public:
    explicit RawReader(MacroExpander& x) : _x(x) {}

    bool character(QStringView c);
    bool nextIs(QStringView c);
    std::optional<MacroArgument> optional();
    MacroArgument argument();
    void unread();
    // Gives back the tokens consumed since `mark` (a value of consumed()).
    void unreadFrom(qsizetype mark);
    qsizetype consumed() const { return _read.size(); }

private:
    Token _pop();
    void _skipSpaces();
    MacroArgument _until(QStringView close);

    MacroExpander& _x;
    TokenList _read;
};

}  // namespace orin::derivative
