// The file layer's error texts in either language, and the English scope for texts that go
// to a program.
#include "support/link_guard.h"
#include "support/system_reason.h"
#include "support/texts_language.h"
#include "support/write_atomic.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace support;

namespace {

// The switch set for a while, English again after.
struct TextsLanguage {
    // The switch is process-wide and the destructor sets English rather than the earlier value, so
    // these must not be nested: the inner one's end would turn the outer one's texts English too.
    explicit TextsLanguage(bool ru) { setTextsRu(ru); }
    ~TextsLanguage() { setTextsRu(false); }
};

} // namespace

// Each refusal is provoked once per language and its whole error text compared, so a wrong path,
// reason or language all show up as a mismatch.
TEST(TextsLanguage, FileErrorsComeInTheChosenLanguage)
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("project"));
    const QString file = root + QStringLiteral("/a.txt");
    const QString link = root + QStringLiteral("/l.txt");
    // One mkpath makes both the root and its subfolder; the root has to exist beforehand, since
    // writeAtomic never makes the root it is given.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/sub")));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write("abcd") == 4);
    out.close();
    ASSERT_TRUE(QFile::link(file, link));
    // A name holding "%2" catches texts filled in by chained arg() calls: with "%1 is larger than
    // %2 bytes", putting in the path first and then 5 would turn "b%2.txt" into "b5.txt".
    const QString percent = root + QStringLiteral("/b%2.txt");
    QFile named(percent);
    ASSERT_TRUE(named.open(QIODevice::WriteOnly) && named.write("abcdef") == 6);
    named.close();
    // A sibling of the root, so it shares the temporary folder's path but not the root's.
    const QString elsewhere = tmp.filePath(QStringLiteral("elsewhere"));

    struct Case {
        const char* name;
        // A function, not a finished text: the language is chosen while the error is being built,
        // so the refusal has to happen again under each setting of the switch.
        std::function<QString()> error;
        QString en;
        QString ru;
    };
    // `cap` is in bytes. The cases below use caps one byte under the file's size: 3 for the 4
    // bytes of a.txt, 5 for the 6 bytes of b%2.txt.
    const auto readError = [&](const QString& path, qint64 cap) {
        QString error;
        EXPECT_FALSE(readInside(root, path, cap, &error));
        return error;
    };
    const Case cases[] = {
        {"missing", [&] { return readError(root + QStringLiteral("/none.txt"), 10); },
         root + QStringLiteral("/none.txt does not exist"), QStringLiteral("файла %1/none.txt нет").arg(root)},
        {"link", [&] { return readError(link, 10); }, QStringLiteral("the file %1 is a link").arg(link),
         QStringLiteral("файл %1 — ссылка").arg(link)},
        {"over the cap", [&] { return readError(file, 3); }, file + QStringLiteral(" is larger than 3 bytes"),
         file + QStringLiteral(" больше 3 байт")},
        {"a placeholder in the name", [&] { return readError(percent, 5); },
         percent + QStringLiteral(" is larger than 5 bytes"), percent + QStringLiteral(" больше 5 байт")},
        {"a folder as a file", [&] { return readError(root + QStringLiteral("/sub"), 10); },
         root + QStringLiteral("/sub is not a regular file"), root + QStringLiteral("/sub — не обычный файл")},
        {"outside",
         [&] {
             QString error;
             EXPECT_FALSE(confineFolder(root, elsewhere, true, &error));
             return error;
         },
         QStringLiteral("%1 lies outside %2").arg(elsewhere, root),
         QStringLiteral("%1 находится вне папки %2").arg(elsewhere, root)},
        {"write through a link",
         [&] {
             QString error;
             // The link is refused before a temporary file is made, so nothing is left beside it.
             EXPECT_FALSE(writeAtomic(link, QByteArrayLiteral("x"), &error, root));
             return error;
         },
         QStringLiteral("the file %1 is a link").arg(link), QStringLiteral("файл %1 — ссылка").arg(link)},
        {"write over a folder",
         [&] {
             QString error;
             // Here the temporary file is written in full and only the rename over the folder
             // fails. The expected text joins two separately picked halves, the "cannot replace"
             // part and the reason after the colon, so both must follow the switch.
             EXPECT_FALSE(writeAtomic(root + QStringLiteral("/sub"), QByteArrayLiteral("x"), &error, root));
             return error;
         },
         QStringLiteral("cannot replace %1/sub: a folder stands at that name").arg(root),
         QStringLiteral("не удалось заменить %1/sub: на этом месте папка").arg(root)},
        {"remove the root itself",
         [&] {
             QString error;
             EXPECT_FALSE(removeTree(root, root, &error));
             return error;
         },
         root + QStringLiteral(" is the folder it belongs to"), root + QStringLiteral(" — это сама корневая папка")},
    };
    for (const Case& c : cases)
        for (const bool ru : {false, true}) {
            // Made anew for each pass, so the switch is back to English before the next one
            // starts.
            const TextsLanguage language(ru);
            EXPECT_EQ(c.error(), ru ? c.ru : c.en) << c.name << (ru ? " ru" : " en");
        }
    // a.txt is also the target of the link, so a write that followed the link would show here as
    // "x".
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), "abcd"); // nothing refused has touched the file
}

TEST(TextsLanguage, EnglishTextsHoldsOnlyItsThreadAndOnlyWhileItLives)
{
    const TextsLanguage language(true);
    const QString ru = QStringLiteral("файла /x/y нет");
    const QString en = QStringLiteral("/x/y does not exist");
    EXPECT_EQ(missingFileError(QStringLiteral("/x/y")), ru);
    {
        const EnglishTexts english;
        EXPECT_EQ(missingFileError(QStringLiteral("/x/y")), en);
        {
            // Scopes are counted: the count goes from 1 to 2 here and back to 1 at the brace,
            // which must still mean English.
            const EnglishTexts nested;
            EXPECT_EQ(missingFileError(QStringLiteral("/x/y")), en);
        }
        EXPECT_EQ(missingFileError(QStringLiteral("/x/y")), en);
        QString other;
        // The new thread starts with its own count of 0 and so sees only the Russian switch. The
        // join comes before `other` is read, so the two threads never touch it at once.
        std::thread([&] { other = missingFileError(QStringLiteral("/x/y")); }).join();
        EXPECT_EQ(other, ru);
    }
    EXPECT_EQ(missingFileError(QStringLiteral("/x/y")), ru);
    EXPECT_EQ(diskFullError(), QStringLiteral("the disk is full")); // a text callers compare against
}

// The usual reasons of a refusal have words of their own in each language, also when a
// text made earlier (the system's words, or ours of the other language) is said again;
// any other reason keeps the system's words.
TEST(TextsLanguage, UsualSystemReasonsHaveWordsOfTheirOwn)
{
    const struct {
        int code;
        const char* en;
        const char* ru;
    } usual[] = {
        {ENOSPC, "the disk is full", "на диске нет места"},
        {EDQUOT, "the disk quota is used up", "квота диска исчерпана"},
        {EROFS, "the disk is read-only", "диск только для чтения"},
        {EACCES, "no permission", "нет прав"},
        {EPERM, "no permission", "нет прав"},
        {EIO, "the disk could not be read or written (an input/output error)",
         "диск не прочитался или не записался (ошибка ввода-вывода)"},
        {EWOULDBLOCK, "another process holds it locked", "его держит другой процесс"},
        {ETIMEDOUT, "no answer in time", "нет ответа вовремя"},
    };
    // Stands for the path a caller puts before a reason; it must come through unchanged while the
    // words after it are replaced.
    const QString system = QStringLiteral("/d/sent_posts.journal: ");
    for (const auto& u : usual) {
        SCOPED_TRACE(u.en);
        // Built once from the system's own words, so the same text can be said again in both
        // languages below.
        const QString said = system + QString::fromLocal8Bit(std::strerror(u.code));
        EXPECT_EQ(systemReason(u.code), QString::fromUtf8(u.en));
        EXPECT_EQ(systemReasonIn(said), system + QString::fromUtf8(u.en));
        // The checks above this line run in English, those below in Russian; the end of the loop
        // body restores English for the next code.
        const TextsLanguage language(true);
        EXPECT_EQ(systemReason(u.code), QString::fromUtf8(u.ru));
        EXPECT_EQ(systemReasonIn(said), system + QString::fromUtf8(u.ru));
        EXPECT_EQ(systemReasonIn(system + QString::fromUtf8(u.en)), system + QString::fromUtf8(u.ru));
        EXPECT_EQ(systemReasonIn(QString::fromUtf8(u.en)), QString::fromUtf8(u.ru)); // a reason alone
    }
    const TextsLanguage language(true);
    // diskFullError() stays English for the callers that compare it, so this is how it reaches a
    // Russian reader.
    EXPECT_EQ(systemReasonIn(diskFullError()), QStringLiteral("на диске нет места"));
    // ENOENT is not among the usual reasons, so even with Russian on its text stays as the system
    // gave it.
    const QString unknown = system + QString::fromLocal8Bit(std::strerror(ENOENT));
    EXPECT_EQ(systemReason(ENOENT), QString::fromLocal8Bit(std::strerror(ENOENT)));
    EXPECT_EQ(systemReasonIn(unknown), unknown);
    // Words that merely begin like a known reason and then go on are not taken for one.
    EXPECT_EQ(systemReasonIn(QStringLiteral("Permission denied here")), QStringLiteral("Permission denied here"));
}
