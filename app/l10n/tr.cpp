#include "app/l10n/tr.h"

namespace l10n {

namespace {
bool g_uiRu = false;
}

bool uiRu() { return g_uiRu; }
void setUiRu(bool ru) { g_uiRu = ru; }

QString tr(const QString& ru, const QString& en)
{
    return uiRu() ? ru : en;
}

} // namespace l10n
