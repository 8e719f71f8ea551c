/*
 * Checks at which character offsets a word may be broken. A table pins chosen words, a file of
 * words with their hyphens marked is reproduced line by line, and two threads ask for the same
 * word at once. A helper turns offsets into visible hyphens, so results compare directly with
 * marked words.
 */
#include "orin_latex/src/layout/hyphenation.h"

#include "testing/base/source_paths.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTextStream>

#include <thread>

using orin::hyphenationPoints;

namespace hyphenation_test {

QString hyphenated(const QString& word) {
    QString out = word;
    const QList<int> points = hyphenationPoints(word);
    // Inserting from the last point back keeps the earlier offsets valid: for 3, 5, 7, 9 the
    // hyphen at 9 leaves 7 still correct. This relies on ascending points.
    for (qsizetype i = points.size(); i-- > 0;)
        out.insert(points[i], u'-');
    return out;
}

}  // namespace hyphenation_test

using hyphenation_test::hyphenated;

TEST(HyphenationWords, PatternsExceptionsAndRefusals) {
    const struct {
        QString word;
        QList<int> points;
    } rows[] = {
        {QStringLiteral("hyphenation"), {2, 6}},
        {QStringLiteral("Hyphenation"), {2, 6}},
        {QStringLiteral("algorithm"), {2, 4}},
        {QStringLiteral("mathematics"), {4, 5, 8}},
        {QStringLiteral("typesetting"), {4, 7}},
        {QStringLiteral("justification"), {3, 5, 7, 9}},
        {QStringLiteral("table"), {2}},
        {QStringLiteral("present"), {}},
        {QStringLiteral("associates"), {2, 4}},
        {QStringLiteral("recognizance"), {2, 5, 7}},
        {QStringLiteral("that"), {}},
        {QStringLiteral("naïve"), {}},
        {QStringLiteral("x-ray"), {}},
        {QString(), {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(hyphenationPoints(row.word), row.points) << qPrintable(row.word);
}

// Every word of the oracle file hyphenates alike; no point is nearer the ends than 2 and 3.
TEST(HyphenationWords, AgreeWithTheOracleFile) {
    QFile file(testing_support::testDataDir() + QStringLiteral("/data/hyphenation_words.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&file);
    int words = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        ++words;
        const QString word = QString(line).remove(u'-');
        // Comparing the whole line catches missing points as well as extra ones.
        EXPECT_EQ(hyphenated(word), line);
        // A five-letter word such as "table" can therefore break only at 2.
        for (int point : hyphenationPoints(word))
            EXPECT_TRUE(point >= 2 && point <= word.size() - 3) << qPrintable(word);
    }
    // Keeps an empty or truncated file from passing unnoticed.
    EXPECT_GT(words, 50000);
}

TEST(HyphenationWords, FirstCallsOnTwoThreads) {
    QString a, b;
    std::thread first([&a] { a = hyphenated(QStringLiteral("justification")); });
    std::thread second([&b] { b = hyphenated(QStringLiteral("justification")); });
    // Both joins must precede the reads of a and b, which the threads write.
    first.join();
    second.join();
    EXPECT_EQ(a, QStringLiteral("jus-ti-fi-ca-tion"));
    EXPECT_EQ(b, a);
}
