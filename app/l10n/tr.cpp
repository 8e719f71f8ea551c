#include "app/l10n/tr.h"

namespace l10n {

namespace {
bool g_uiRu = false;
}

bool uiRu() { return g_uiRu; }
void setUiRu(bool ru) { g_uiRu = ru; }

} // namespace l10n

QString tr(const QString& ru, const QString& en)
{
    return l10n::uiRu() ? ru : en;
}
