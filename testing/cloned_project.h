#pragma once
// A product folder as a clone, an archive or a shared drive may bring it: links that lead out
// of the project, set ids that are no folder name, database rows that name files elsewhere,
// an option for an agent session id, and media files that are no plain media. Built in one
// folder for the tests of what the program reads, lists, imports, renders, posts and backs up:
//
//   outside/   what must stay unread and unchanged (OutsideTree): a real video, a picture, a
//              private key, and the places the links lead to (set/, sets/, delivery/, texts/,
//              work/)
//   product/   the cloned project (a ProjectStore): set "good" with its own media (see
//              goodVideos), its work/ and delivery/ folders links to outside/, the project's
//              texts folder a link to outside/texts; set "linked" whose folder is a link to
//              outside/set; rows with set ids that are no name (badSetIds), rows naming
//              files and folders outside, and "--dangerously-skip-permissions" as set
//              "good"'s session
//   second/    a project whose sets folder is a link to outside/sets (set "s")
//
// Made with ffmpeg: ready() is false (and the test skips) when it is not on PATH.
#include "app/data/database.h"
#include "app/data/project_store.h"
#include "app/models/set_video.h"
#include "app/models/video_set.h"
#include "testing/base/test_support.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace testing_support {

// The entries under a folder, links not followed, as they are now and as they were when the
// tree was taken: what a test compares to show that nothing was written, made, deleted or
// (where the file system keeps access times) read or listed there.
class OutsideTree {
public:
    explicit OutsideTree(QString root) : _root(std::move(root))
    {
        _before = listing();
        backdate();
    }

    // One line per difference since the tree was taken ("read <path>", "changed <path>",
    // "new <path>", "gone <path>"); none when the folder is as it was.
    QStringList changes()
    {
        QStringList out;
#ifndef Q_OS_WIN
        // Access times first: listing the folder below reads it.
        for (auto it = _before.cbegin(); it != _before.cend(); ++it) {
            struct stat st {};
            if (!it.value().startsWith(u"link") && ::lstat(QFile::encodeName(path(it.key())).constData(), &st) == 0
                && st.st_atim.tv_sec != backdated)
                out << QStringLiteral("read ") + it.key();
        }
#endif
        const QMap<QString, QString> now = listing();
        for (auto it = _before.cbegin(); it != _before.cend(); ++it) {
            if (!now.contains(it.key()))
                out << QStringLiteral("gone ") + it.key();
            else if (now.value(it.key()) != it.value())
                out << QStringLiteral("changed ") + it.key();
        }
        for (auto it = now.cbegin(); it != now.cend(); ++it)
            if (!_before.contains(it.key()))
                out << QStringLiteral("new ") + it.key();
        backdate();
        return out;
    }

private:
    static constexpr time_t backdated = 1000000000; // 2001: older than every file's change

    QString path(const QString& relative) const { return relative.isEmpty() ? _root : QDir(_root).filePath(relative); }

    QMap<QString, QString> listing() const
    {
        QMap<QString, QString> out;
        out.insert(QString(), QStringLiteral("folder"));
        QDirIterator it(_root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString at = it.next();
            const QFileInfo info(at);
            const QString name = QDir(_root).relativeFilePath(at);
            const QString time = QString::number(info.lastModified().toMSecsSinceEpoch());
            if (info.isSymLink())
                out.insert(name, QStringLiteral("link ") + info.symLinkTarget());
            else if (info.isDir())
                out.insert(name, QStringLiteral("folder ") + time);
            else {
                QFile file(at);
                const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                out.insert(name, QStringLiteral("file %1 %2 ").arg(info.size()).arg(time)
                                     + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()));
            }
        }
        return out;
    }

    void backdate() const
    {
#ifndef Q_OS_WIN
        for (auto it = _before.cbegin(); it != _before.cend(); ++it) {
            if (it.value().startsWith(u"link"))
                continue;
            const struct timespec times[2] = {{backdated, 0}, {0, UTIME_OMIT}};
            ::utimensat(AT_FDCWD, QFile::encodeName(path(it.key())).constData(), times, AT_SYMLINK_NOFOLLOW);
        }
#endif
    }

    QString _root;
    QMap<QString, QString> _before;
};

class ClonedProject {
public:
    explicit ClonedProject(const QString& folder) : _folder(folder)
    {
        _ready = !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
        if (!_ready)
            return;
        buildOutside();
        buildProduct();
        buildSecond();
    }

    bool ready() const { return _ready; }
    QString outside(const QString& name = {}) const { return in(QStringLiteral("outside"), name); }
    QString project() const { return in(QStringLiteral("product"), {}); }
    QString second() const { return in(QStringLiteral("second"), {}); }
    data::ProjectStore& store() const { return data::ProjectStore::of(project()); }
    data::ProjectStore& secondStore() const { return data::ProjectStore::of(second()); }
    // The folder of set "good" (a real one) and of set "linked" (a link to outside/set).
    QString good(const QString& name = {}) const { return in(setsOf(project()) + QStringLiteral("/good"), name); }
    QString linked(const QString& name = {}) const { return in(setsOf(project()) + QStringLiteral("/linked"), name); }

    // The set ids of rows that name no folder of their own.
    static QStringList badSetIds()
    {
        return {QStringLiteral("../../../outside/set"), QStringLiteral("../x"), QStringLiteral("a/b"),
                QStringLiteral("a\\b"), QStringLiteral(".."), QString::fromUtf8("nul\0x", 5), QString(300, u'x')};
    }
    static QString optionSession() { return QStringLiteral("--dangerously-skip-permissions"); }

    // The shorts of set "good" as its manifest names them, after its main video video/a.mp4
    // (a real mp4 with the JPEG poster video/a.jpg): vid -> file, relative to the set folder.
    // Only "pct" (a real mp4 named "pct%d.mp4") is plain media of the set among them.
    static QMap<QString, QString> goodVideos()
    {
        return {{QStringLiteral("pct"), QStringLiteral("video/pct%d.mp4")},
                {QStringLiteral("hls"), QStringLiteral("video/hls.mp4")},
                {QStringLiteral("concat"), QStringLiteral("video/concat.mp4")},
                {QStringLiteral("seq"), QStringLiteral("video/frame%03d.mp4")},
                {QStringLiteral("empty"), QStringLiteral("video/empty.mp4")},
                {QStringLiteral("text"), QStringLiteral("video/text.mp4")},
                {QStringLiteral("jpeg"), QStringLiteral("video/jpeg.mp4")},
                {QStringLiteral("link"), QStringLiteral("video/link.mp4")},
                {QStringLiteral("far"), QStringLiteral("../../../../outside/real.mp4")}};
    }

private:
    static QString setsOf(const QString& project)
    {
        return project + u'/' + QLatin1String(data::ProjectStore::dataFolderName) + QStringLiteral("/sets");
    }
    QString in(const QString& base, const QString& name) const
    {
        const QString root = QDir(_folder).filePath(base);
        return name.isEmpty() ? QDir::cleanPath(root) : QDir::cleanPath(root + u'/' + name);
    }

    static void ffmpeg(const QStringList& args)
    {
        QStringList all{QStringLiteral("-nostdin"), QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error")};
        all << args;
        EXPECT_EQ(QProcess::execute(QStringLiteral("ffmpeg"), all), 0) << args.join(u' ').toStdString();
    }
    static void video(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                QStringLiteral("testsrc=duration=1:size=64x48:rate=10"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path});
    }
    static void picture(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=red:s=64x48"),
                QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-update"), QStringLiteral("1"), path});
    }
    static void copy(const QString& from, const QString& to)
    {
        QDir().mkpath(QFileInfo(to).path());
        EXPECT_TRUE(QFile::copy(from, to)) << to.toStdString();
    }
    static void link(const QString& target, const QString& at)
    {
        QDir().mkpath(QFileInfo(at).path());
        EXPECT_TRUE(QFile::link(target, at)) << at.toStdString();
    }
    static QString manifestOf(const QString& file)
    {
        return QStringLiteral(R"({"status":"done","video":{"file":"%1","title":"Main"}})").arg(file);
    }

    // The places the links lead to, each with what a set would hold.
    void buildOutside() const
    {
        video(outside(QStringLiteral("real.mp4")));
        picture(outside(QStringLiteral("secret.png")));
        writeFile(outside(QStringLiteral(".ssh/id_rsa")), "PRIVATE KEY");
        for (const QString& set : {QStringLiteral("set"), QStringLiteral("sets/s")}) {
            copy(outside(QStringLiteral("real.mp4")), outside(set + QStringLiteral("/video/main.mp4")));
            copy(outside(QStringLiteral("secret.png")), outside(set + QStringLiteral("/screenshots/shot.png")));
            copy(outside(QStringLiteral("secret.png")), outside(set + QStringLiteral("/icon.png")));
            writeFile(outside(set + QStringLiteral("/manifest.json")), manifestOf(QStringLiteral("video/main.mp4")).toUtf8());
            writeFile(outside(set + QStringLiteral("/plan.md")), "# Outside plan\n");
        }
        writeFile(outside(QStringLiteral("work/recipe.json")), R"({"output":"../video/a.mp4","source":"/etc/passwd"})");
        copy(outside(QStringLiteral("real.mp4")), outside(QStringLiteral("delivery/vkstories/a-00000000.story.mp4")));
        writeFile(outside(QStringLiteral("texts/good/a.md")), "# Outside text\n");
    }

    void buildProduct() const
    {
        data::ProjectStore& s = store();
        s.saveMeta(models::ProjectMeta{QStringLiteral("cl0ne"), QStringLiteral("Clone"), QStringLiteral("Clone"), 1,
                                       QString(), QString(), {}});
        const QString real = outside(QStringLiteral("real.mp4"));
        copy(real, good(QStringLiteral("video/a.mp4")));
        picture(good(QStringLiteral("video/a.jpg")));
        copy(real, good(QStringLiteral("video/pct%d.mp4")));
        writeFile(good(QStringLiteral("video/hls.mp4")),
                  ("#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + real + "\n#EXT-X-ENDLIST\n").toUtf8());
        writeFile(good(QStringLiteral("video/concat.mp4")), ("ffconcat version 1.0\nfile '" + real + "'\n").toUtf8());
        copy(outside(QStringLiteral("secret.png")), good(QStringLiteral("video/frame001.mp4")));
        writeFile(good(QStringLiteral("video/empty.mp4")), "");
        writeFile(good(QStringLiteral("video/text.mp4")), "not a video\n");
        copy(good(QStringLiteral("video/a.jpg")), good(QStringLiteral("video/jpeg.mp4")));
        link(real, good(QStringLiteral("video/link.mp4")));
        link(outside(QStringLiteral("secret.png")), good(QStringLiteral("screenshots/shot.png")));
        link(outside(QStringLiteral("work")), good(QStringLiteral("work")));
        link(outside(QStringLiteral("delivery")), good(QStringLiteral("delivery")));
        link(outside(QStringLiteral("texts")), s.textsDir());
        link(outside(QStringLiteral("set")), linked());

        QString videos;
        const QMap<QString, QString> files = goodVideos();
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            videos += QStringLiteral(R"(%1{"id":"%2","file":"%3"})").arg(videos.isEmpty() ? "" : ",", it.key(), it.value());
        writeFile(good(QStringLiteral("manifest.json")),
                  QStringLiteral(R"({"status":"done","video":{"file":"video/a.mp4","poster":"video/a.jpg"},"shorts":[%1]})")
                      .arg(videos)
                      .toUtf8());

        for (const QString& id : {QStringLiteral("good"), QStringLiteral("linked")}) {
            models::VideoSet set;
            set.id = id;
            set.created = QDateTime::currentDateTime();
            set.lang = QStringLiteral("en");
            set.status = models::SetStatus::done;
            set.dir = s.setDir(id);
            set.sessionId = id == u"good" ? optionSession() : QString();
            s.saveSet(set);
        }
        // Rows a cloned project.db may hold: videos of set "good" naming files elsewhere,
        // sets and videos of ids that are no name.
        const auto row = [&](const QString& vid, const QString& file, const QString& poster, const QString& recipe) {
            models::SetVideo v;
            v.setId = QStringLiteral("good");
            v.vid = vid;
            v.kind = models::VideoKind::short_;
            v.file = file;
            v.poster = poster;
            v.recipe = recipe;
            v.title = vid;
            s.saveVideo(v, false);
        };
        row(QStringLiteral("a"), good(QStringLiteral("video/a.mp4")), good(QStringLiteral("video/a.jpg")), QString());
        row(QStringLiteral("abs"), real, outside(QStringLiteral("secret.png")), outside(QStringLiteral("work/recipe.json")));
        row(QStringLiteral("up"), good(QStringLiteral("../../../../outside/real.mp4")), QStringLiteral("../../../../outside/secret.png"),
            QString());
        row(QStringLiteral("hls"), good(QStringLiteral("video/hls.mp4")), QString(), QString());
        row(QStringLiteral("concat"), good(QStringLiteral("video/concat.mp4")), QString(), QString());
        row(QStringLiteral("text"), good(QStringLiteral("video/text.mp4")), good(QStringLiteral("video/jpeg.mp4")), QString());
        row(QStringLiteral("link"), good(QStringLiteral("video/link.mp4")), good(QStringLiteral("screenshots/shot.png")),
            good(QStringLiteral("work/recipe.json")));
        // The stored folder of a set is never read: its id names it.
        s.db().prepare(QStringLiteral("UPDATE sets SET dir = ? WHERE id = 'good'")).bindAll(outside(QStringLiteral("set"))).run();
        for (const QString& id : badSetIds()) {
            s.db()
                .prepare(QStringLiteral("INSERT INTO sets(id, created, lang, status, dir) VALUES(?, ?, 'en', 'done', ?)"))
                .bindAll(id, QDateTime::currentMSecsSinceEpoch(), outside(QStringLiteral("set")))
                .run();
            s.db()
                .prepare(QStringLiteral("INSERT INTO videos(set_id, vid, kind, file, poster) VALUES(?, 'v', 'main', ?, ?)"))
                .bindAll(id, real, outside(QStringLiteral("secret.png")))
                .run();
        }
    }

    // A second project whose whole sets folder is a link.
    void buildSecond() const
    {
        data::ProjectStore& s = secondStore();
        s.saveMeta(models::ProjectMeta{QStringLiteral("s3c0nd"), QStringLiteral("Second"), QStringLiteral("Second"), 1,
                                       QString(), QString(), {}});
        link(outside(QStringLiteral("sets")), setsOf(second()));
        models::VideoSet set;
        set.id = QStringLiteral("s");
        set.created = QDateTime::currentDateTime();
        set.lang = QStringLiteral("en");
        set.status = models::SetStatus::done;
        set.dir = s.setDir(set.id);
        s.saveSet(set);
    }

    QString _folder;
    bool _ready = false;
};

} // namespace testing_support
