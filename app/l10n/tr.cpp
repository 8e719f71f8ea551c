#include "app/l10n/tr.h"

#include "support/texts_language.h"

namespace l10n {

namespace {
bool g_uiRu = false;
}

bool uiRu() { return g_uiRu; }
void setUiRu(bool ru)
{
    g_uiRu = ru;
    support::setTextsRu(ru); // the file layer's errors follow the interface
}

QString tr(const QString& ru, const QString& en)
{
    return uiRu() ? ru : en;
}

} // namespace l10n
