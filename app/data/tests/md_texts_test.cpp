// Per-video text files: render, write, read back.
#include "app/data/md_texts.h"
#include "support/link_guard.h"
#include "testing/base/test_support.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace data;
using namespace models;

namespace {

// A video whose texts are awkward to store: a title with a backslash, a line break and a space at
// the end, a tag with a comma, an empty tag, a pinned text with a literal backslash and n, and a
// post of spaces only.
SetVideo sample()
{
    SetVideo v;
    v.setId = QStringLiteral("s1");
    v.vid = QStringLiteral("main");
    v.title = QStringLiteral("A \\ title\nwith a break ");
    v.tags = {"one, two", " spaced ", ""};
    v.pinned = QStringLiteral("pin\\n literal");
    v.hook = QStringLiteral("hook");
    v.description = QStringLiteral("  First line\n\nSecond line  \n");
    v.posts = TextMap{{"youtube", " YT text\nmore "}, {"telegram", "  "}, {"custom_key", "kept"}};
    v.file = QStringLiteral("/f.mp4");
    v.note = QStringLiteral("note");
    return v;
}

} // namespace

// Fixes the exact text of a file. Tags are joined by commas, so the comma inside "b,c" becomes a
// space; the empty pinned and hook texts get no line at all.
TEST(MdTexts, RenderedFileLayout)
{
    SetVideo v;
    v.title = QStringLiteral("T");
    v.tags = {"a", "b,c"};
    v.description = QStringLiteral("Body");
    v.posts = TextMap{{"x", "Post"}};
    EXPECT_EQ(MdTexts::render(v),
              "---\ntitle: T\ntags: a, b c\n---\n\nBody\n\n<!-- post: x -->\nPost\n");
}

TEST(MdTexts, WriteThenReadRoundTrips)
{
    QTemporaryDir tmp;
    const SetVideo v = sample();
    QString error;
    ASSERT_TRUE(MdTexts::write(tmp.path(), v, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(tmp.path() + QStringLiteral("/s1/main.md")));

    // The set handed to read differs from the written one, so the title has to come from the file,
    // and the stale post shows that the map of posts is replaced, not merged.
    SetVideo blank = v;
    blank.title.clear();
    blank.posts = TextMap{{"stale", "x"}};
    const std::optional<SetVideo> back = MdTexts::read(tmp.path(), blank);
    ASSERT_TRUE(back);
    // The line break inside the title survives although front matter has one line per key; only
    // the space at the end is trimmed.
    EXPECT_EQ(back->title, "A \\ title\nwith a break");
    // "one, two" comes back with two spaces, one from the comma and one that was there; " spaced "
    // is trimmed and the empty tag is gone.
    EXPECT_EQ(back->tags, (QStringList{"one  two", "spaced"}));
    EXPECT_EQ(back->pinned, "pin\\n literal");
    EXPECT_EQ(back->hook, "hook");
    EXPECT_EQ(back->description, "First line\n\nSecond line");
    // The telegram post held only spaces and is dropped, while a key that is no known platform is
    // kept.
    EXPECT_EQ(back->posts, (TextMap{{"youtube", "YT text\nmore"}, {"custom_key", "kept"}}));
    EXPECT_EQ(back->file, "/f.mp4");
    EXPECT_EQ(back->note, "note");

    // The same text with Windows line ends has to read back as the same title, description and
    // posts.
    SetVideo crlf = v;
    crlf.vid = QStringLiteral("crlf");
    testing_support::writeFile(MdTexts::fileFor(tmp.path(), crlf.setId, crlf.vid),
                               MdTexts::render(v).replace(QStringLiteral("\n"), QStringLiteral("\r\n")).toUtf8());
    const std::optional<SetVideo> windows = MdTexts::read(tmp.path(), crlf);
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->title, back->title);
    EXPECT_EQ(windows->description, back->description);
    EXPECT_EQ(windows->posts, back->posts);
}

TEST(MdTexts, ReadGivesNoneForMissingOrInvalidFiles)
{
    QTemporaryDir tmp;
    const SetVideo v = sample();
    EXPECT_FALSE(MdTexts::read(tmp.path(), v));
    // The bytes FF and FE never occur in valid UTF-8, so the file exists but cannot be taken as
    // text.
    testing_support::writeFile(MdTexts::fileFor(tmp.path(), v.setId, v.vid), "---\ntitle: \xff\xfe\n---\n");
    EXPECT_FALSE(MdTexts::read(tmp.path(), v));
}

// A file saved in another encoding, or too large, is kept aside by the read: the write
// that follows it (an import of the set) replaces nothing the user wrote.
TEST(MdTexts, AFileThatCannotBeTakenIsKeptAside)
{
    QTemporaryDir tmp;
    const SetVideo v = sample();
    const QString file = MdTexts::fileFor(tmp.path(), v.setId, v.vid);
    // In the first text, CC opens a two-byte UTF-8 sequence but EE cannot continue it; the second
    // is one byte over the read cap.
    for (const QByteArray& text : {QByteArray("---\ntitle: \xcc\xee\xe9\n---\n"), QByteArray(support::readCap::text + 1, 'x')}) {
        testing_support::writeFile(file, text);
        EXPECT_FALSE(MdTexts::read(tmp.path(), v));
        ASSERT_TRUE(MdTexts::write(tmp.path(), v));
        // Must hold in the second round too, when the copy from the first already has this name,
        // so the newer text has to take its place.
        EXPECT_EQ(testing_support::readFile(file + ".unreadable"), text);
        // The write has put a readable file where the refused one stood.
        EXPECT_TRUE(MdTexts::read(tmp.path(), v));
    }
}

TEST(MdTexts, ParseEdgeCases)
{
    // Values that show what parse takes over from the set it is given: title and tags stay where
    // the text does not name them, whereas pinned and hook come back empty in every case.
    SetVideo v;
    v.title = QStringLiteral("Old");
    v.tags = {"t"};
    v.pinned = QStringLiteral("p");
    v.hook = QStringLiteral("h");

    struct Case {
        const char* name;
        QString text;
        QString title;
        QStringList tags;
        QString description;
        TextMap posts;
    };
    const Case cases[] = {
        {"no front matter", "Just body", "Old", {"t"}, "Just body", {}},
        {"unclosed front matter", "---\ntitle: X\nbody", "Old", {"t"}, "---\ntitle: X\nbody", {}},
        {"empty title, odd lines", "---\ntitle:\nno colon\n: leading\ntags:\n---\nB", "", {}, "B", {}},
        {"later key wins", "---\ntitle: a\ntitle: b\n---\n", "b", {"t"}, "", {}},
        {"hand-written escapes", "---\ntitle: a\\tb\\\\n\\\n---\n", "a\\tb\\n\\", {"t"}, "", {}},
        {"compact marker", "D\n<!--post:youtube-->\nY", "Old", {"t"}, "D", {{"youtube", "Y"}}},
        {"upper-case key is text", "D\n<!-- post: YouTube -->\nY", "Old", {"t"},
         "D\n<!-- post: YouTube -->\nY", {}},
        {"same key twice", "<!-- post: x -->\none\n<!-- post: x -->\ntwo", "Old", {"t"}, "",
         {{"x", "two"}}},
        {"marker inside a line", "D <!-- post: x -->\nY", "Old", {"t"}, "D <!-- post: x -->\nY", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SetVideo out = MdTexts::parse(c.text, v);
        EXPECT_EQ(out.title, c.title);
        EXPECT_EQ(out.tags, c.tags);
        EXPECT_EQ(out.description, c.description);
        EXPECT_EQ(out.posts, c.posts);
        EXPECT_EQ(out.pinned, "");
        EXPECT_EQ(out.hook, "");
    }
}

TEST(MdTexts, WriteFailureIsReported)
{
    QTemporaryDir tmp;
    SetVideo v = sample();
    // A write that works first, with the same video, shows that the failure below comes from the
    // folder and not from the texts.
    ASSERT_TRUE(MdTexts::write(tmp.path(), v));
    const QString blocked = tmp.path() + QStringLiteral("/blocked");
    // An empty file takes the name of the target folder, so no set folder can be made under it.
    QFile(blocked).open(QIODevice::WriteOnly);
    QString error;
    EXPECT_FALSE(MdTexts::write(blocked, v, &error)); // parent is a file
    EXPECT_FALSE(error.isEmpty());
}

// A line of text that looks like a post marker gets a backslash in front when rendered, and one
// that already has a backslash gets another. parse takes one off again, so both kinds return as
// they were, in the description and in a post, where even the two spaces after the marker survive.
TEST(MdTexts, MarkerLikeTextLinesReadBackAsText)
{
    SetVideo v;
    v.title = QStringLiteral("T");
    v.description = QStringLiteral("Intro\n<!-- post: youtube -->\n\\<!--post:x-->\nOutro");
    v.posts = TextMap{{"telegram", "Top\n<!-- post: vk -->  \nEnd"}};
    const QString file = MdTexts::render(v);
    EXPECT_TRUE(file.contains(QStringLiteral("\n\\<!-- post: youtube -->\n\\\\<!--post:x-->\n")));
    const SetVideo back = MdTexts::parse(file, SetVideo{});
    EXPECT_EQ(back.description, v.description);
    EXPECT_EQ(back.posts, v.posts);
}

// Keys are put in lower case, lose spaces and tabs, and get an underscore for a dot; letters,
// digits, underscore and hyphen stay. " VK\tVideo " thus becomes "vkvideo", and a key of spaces
// only becomes empty.
TEST(MdTexts, PostKeysInTheReadersForm)
{
    const std::pair<const char*, const char*> cases[] = {
        {"youtube", "youtube"}, {"YouTube", "youtube"}, {"vk video", "vkvideo"}, {" VK\tVideo ", "vkvideo"},
        {"x.com", "x_com"},     {"a_b-c9", "a_b-c9"},   {"   ", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(MdTexts::postKey(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}
