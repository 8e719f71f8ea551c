#include "support/lru_byte_cache.h"

#include <QString>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using support::LruByteCache;

namespace {

// "a5" adds a with 5 bytes, "?a" looks a up, "-a" erases it.
struct EvictionCase {
    const char* name;
    LruByteCache<QString, int>::Limits limits;
    std::vector<std::string> steps;
    std::string kept;  // the keys left
    qint64 bytes;
};

std::string keysOf(LruByteCache<QString, int>& cache, const std::string& candidates)
{
    std::string keys;
    for (const char key : candidates)
        if (cache.contains(QString(QChar(key))))
            keys += key;
    return keys;
}

}  // namespace

// The entry and byte limits drop the least recently used entries first; a lookup or a new
// value of a key makes it the newest; with `keepNewest` the byte limit leaves the newest
// entry even when it alone is past it, without it that entry goes too.
TEST(LruByteCache, DropsTheLeastRecentlyUsedPastItsLimits)
{
    const EvictionCase cases[] = {
        {"within the limits", {.maxBytes = 10, .maxEntries = 3}, {"a2", "b3", "c4"}, "abc", 9},
        {"past the entry limit", {.maxBytes = 100, .maxEntries = 2}, {"a1", "b1", "c1"}, "bc", 2},
        {"a lookup keeps its entry", {.maxBytes = 100, .maxEntries = 2}, {"a1", "b1", "?a", "c1"}, "ac", 2},
        {"past the byte limit", {.maxBytes = 10}, {"a4", "b4", "c4"}, "bc", 8},
        {"several dropped for one", {.maxBytes = 10}, {"a3", "b3", "c3", "d9"}, "d", 9},
        {"the newest kept alone", {.maxBytes = 10}, {"a3", "b20"}, "b", 20},
        {"the newest dropped too", {.maxBytes = 10, .keepNewest = false}, {"a3", "b20"}, "", 0},
        {"the entry limit before the newest", {.maxBytes = 100, .maxEntries = 0}, {"a1"}, "", 0},
        {"a key added again replaces it", {.maxBytes = 10}, {"a4", "b4", "a5"}, "ab", 9},
        {"an erased key frees its bytes", {.maxBytes = 10}, {"a4", "b4", "-a", "c5"}, "bc", 9},
    };
    for (const EvictionCase& c : cases) {
        LruByteCache<QString, int> cache(c.limits);
        for (const std::string& step : c.steps) {
            if (step[0] == '?')
                EXPECT_NE(cache.find(QString(QChar(step[1]))), nullptr) << c.name;
            else if (step[0] == '-')
                cache.erase(QString(QChar(step[1])));
            else
                cache.add(QString(QChar(step[0])), step[0], std::stoll(step.substr(1)));
        }
        EXPECT_EQ(keysOf(cache, "abcd"), c.kept) << c.name;
        EXPECT_EQ(cache.bytes(), c.bytes) << c.name;
        EXPECT_EQ(cache.size(), int(c.kept.size())) << c.name;
    }
}

TEST(LruByteCache, GivesItsValuesAndForgetsThemOnRequest)
{
    LruByteCache<int, std::string> cache({.maxBytes = 100});
    EXPECT_EQ(*cache.add(1, "one", 3), "one");
    cache.add(2, "two", 3);
    cache.add(3, "three", 5);
    EXPECT_EQ(*cache.find(2), "two");
    EXPECT_EQ(cache.find(4), nullptr);
    cache.eraseIf([](int key) { return key % 2 == 1; });
    EXPECT_EQ(cache.size(), 1);
    EXPECT_EQ(cache.bytes(), 3);
    cache.clear();
    EXPECT_EQ(cache.size(), 0);
    EXPECT_EQ(cache.bytes(), 0);
    EXPECT_EQ(cache.find(2), nullptr);

    LruByteCache<int, std::string> tight({.maxBytes = 2, .keepNewest = false});
    EXPECT_EQ(tight.add(1, "one", 3), nullptr);
}
