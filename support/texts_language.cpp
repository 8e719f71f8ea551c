/*
 * Picks English or Russian text from a process-wide switch and a per-thread count of living
 * EnglishTexts, where a count above 0 forces English.
 */
#include "support/texts_language.h"

#include <atomic>

namespace support {

namespace {

std::atomic<bool> g_textsRu{false};
thread_local int t_englishScopes = 0;

} // namespace

// Relaxed order is enough, as the flag publishes no other data.
bool textsRu() { return g_textsRu.load(std::memory_order_relaxed); }

void setTextsRu(bool ru) { g_textsRu.store(ru, std::memory_order_relaxed); }

QString pick(QStringView en, QStringView ru)
{
    return (textsRu() && t_englishScopes == 0 ? ru : en).toString();
}

EnglishTexts::EnglishTexts() { ++t_englishScopes; }

EnglishTexts::~EnglishTexts() { --t_englishScopes; }

} // namespace support
