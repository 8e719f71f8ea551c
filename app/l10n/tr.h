#pragma once
// Choosing the language of a text outside the view tree.
#include <QString>

namespace l10n {

// The program-wide flag "the interface is Russian"; AppSettings keeps it in step with
// the setting `lang` (set at load and before every settings notification). Setting it
// also sets support::setTextsRu, so the support layer's texts speak the same language.
bool uiRu();
void setUiRu(bool ru);

// The first text while the interface is Russian, else the second. Called qualified
// (l10n::tr) everywhere, which also keeps it apart from QObject::tr.
QString tr(const QString& ru, const QString& en);

} // namespace l10n
