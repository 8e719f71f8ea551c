#pragma once
// The siunitx settings: an immutable value of explicitly set options and user declarations
// (units, prefixes, qualifiers, powers), with the built-in defaults behind every key. Every
// change gives a new value. A parse keeps its current settings in its macro table's state,
// so they follow TeX grouping.
#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

#include <cstdint>
#include <optional>

namespace orin {
class MacroExpander;
}

Q_DECLARE_LOGGING_CATEGORY(lcSiunitx)

namespace orin::siunitx {

enum class PerMode { power, fraction, symbol };

using TextMap = QHash<QString, QString>;

class SiOptions {
public:
    // The shared default settings: nothing set, nothing declared.
    static const SiOptions& defaults();

    // The set value, else the built-in default, else "".
    QString operator[](const QString& key) const;
    // True exactly when the value is "true".
    bool flag(const QString& key) const;
    // The trimmed value as a base-10 or 0x integer within 64 bits, else the fallback.
    int64_t integer(const QString& key, int64_t fallback) const;
    bool isSet(const QString& key) const { return _values.contains(key); }

    PerMode perModeKind() const { return _perModeKind; }
    // The "per-mode" text when set, else the kind's name.
    QString perMode() const;

    const TextMap& values() const { return _values; }
    const TextMap& units() const { return _units; }
    const TextMap& unitOptions() const { return _unitOptions; }
    const TextMap& prefixes() const { return _prefixes; }
    const TextMap& qualifiers() const { return _qualifiers; }
    // Name -> "pre:" or "post:" followed by the power text.
    const TextMap& powers() const { return _powers; }

    // A key=value list applied (aliases mapped to their canonical keys); blank text changes nothing.
    SiOptions apply(const QString& text) const;
    // Options present (even empty) are kept for the unit; absent options remove earlier ones.
    SiOptions declareUnit(const QString& name, const QString& definition, const std::optional<QString>& options) const;
    SiOptions declarePrefix(const QString& name, const QString& symbol) const;
    SiOptions declareQualifier(const QString& name, const QString& text) const;
    // Either side may be absent (the one-sided declarations).
    SiOptions declarePower(const std::optional<QString>& preName, const std::optional<QString>& postName,
                           const QString& power) const;
    // The given settings with another's explicit options copied over them (kind and
    // declarations stay).
    SiOptions withValuesOf(const SiOptions& other) const;

private:
    PerMode _perModeKind = PerMode::power;
    TextMap _values, _units, _unitOptions, _prefixes, _qualifiers, _powers;
};

// The comma pieces at brace depth 0 of a key=value text as (key, value) pairs; a piece
// without "=" is the key with the value "true".
QList<QPair<QString, QString>> keyValues(const QString& text);
// Trimmed; one outer brace pair around the whole text dropped.
QString unbrace(const QString& text);
// The text as a base-10 or 0x integer (optional sign, trimmed) within 64 bits.
std::optional<int64_t> readInteger(const QString& text);

// The parse's current settings (the defaults when none are stored).
const SiOptions& currentOptions(MacroExpander& expander);
// Stores the settings in the current group of the parse.
void setCurrentOptions(MacroExpander& expander, SiOptions options);

}  // namespace orin::siunitx
