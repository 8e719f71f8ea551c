#pragma once
// Shared by the update tests: a fake installed copy, archives made by `zip` (or crafted
// by Python), signed with a key pair made at run time, and a scripted site.
#include "app/services/update/self_update.h"
#include "app/services/update/tests/fake_site.h"
#include "testing/base/source_paths.h"
#include "testing/base/test_support.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace update_testing {

using testing_support::writeFile;

using Tree = std::map<QString, QByteArray>;

// Bytes that do not compress, for archives of a known size.
inline QByteArray randomBytes(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (char& c : b)
        c = char(QRandomGenerator::global()->bounded(256));
    return b;
}

// Runs a program to its end; its standard output, and its exit code in `code`.
inline QByteArray run(const QString& program, const QStringList& args, const QString& dir = {}, int* code = nullptr,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!dir.isEmpty())
        p.setWorkingDirectory(dir);
    p.start(program, args);
    p.waitForFinished(30000);
    if (code)
        *code = p.exitCode();
    return p.readAllStandardOutput();
}

// A fake installed copy (inst/clipforge/clipforge with data/libapp.so), a signing key
// pair, a private work folder and a scripted site named by CF_UPDATE_SITE.
class UpdateFixture {
public:
    UpdateFixture()
    {
        qputenv("CF_UPDATE_SITE", site.base().toUtf8());
        writeFile(programPath(), "#!/bin/sh\n", true);
        writeFile(path("inst/clipforge/data/libapp.so"), "old app");
        key = path("key.pem");
        run(QStringLiteral("openssl"), {"genpkey", "-algorithm", "ed25519", "-out", key});
        publicKey = QByteArray::fromHex(run(signScript(), {"--public", key}).trimmed());
        EXPECT_EQ(publicKey.size(), 32);
    }
    ~UpdateFixture() { qunsetenv("CF_UPDATE_SITE"); }

    QString path(const QString& relative) const { return tmp.filePath(relative); }
    QString programPath() const { return path(QStringLiteral("inst/clipforge/clipforge")); }
    static QString signScript() { return testing_support::sourceDir() + QStringLiteral("/scripts/sign-update.sh"); }

    update::SelfUpdate::Options options() const
    {
        update::SelfUpdate::Options o;
        o.programPath = programPath();
        o.publicKey = publicKey;
        o.workFolder = path(QStringLiteral("work"));
        o.markerPath = path(QStringLiteral("data/update-swap-failed"));
        o.exit = [this] { ++const_cast<UpdateFixture*>(this)->exits; };
        return o;
    }

    static Tree programTree(const QByteArray& big = {})
    {
        Tree t{{"clipforge", "#!/bin/sh\necho new\n"}, {"data/libapp.so", "new app"}};
        if (!big.isEmpty())
            t["data/assets/big.bin"] = big;
        return t;
    }

    // A zip made by `zip` of `tree`; with `nested` the program sits in a top-level folder.
    QByteArray zipOf(const Tree& tree, bool nested = false)
    {
        const QString dir = path(QStringLiteral("pkg%1").arg(++_zips));
        const QString root = nested ? dir + "/clipforge" : dir;
        for (const auto& [name, bytes] : tree)
            writeFile(root + "/" + name, bytes, name == u"clipforge");
        run(QStringLiteral("zip"), {"-qr", "-X", dir + ".zip", "."}, dir);
        QFile f(dir + ".zip");
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    // A zip with entries Python writes as given: "f:name" files and "l:name:target" links.
    QByteArray craftedZip(const QStringList& entries)
    {
        const QString file = path(QStringLiteral("crafted%1.zip").arg(++_zips));
        const char* script = R"py(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w')
for spec in sys.argv[2:]:
    kind, name, data = (spec.split(':', 2) + [''])[:3]
    info = zipfile.ZipInfo(name)
    info.external_attr = (0o120777 if kind == 'l' else 0o100755) << 16
    z.writestr(info, data if kind == 'l' else 'x')
z.close()
)py";
        run(QStringLiteral("python3"), QStringList{"-c", script, file} + entries);
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    // The manifest's members for `bytes` signed as `version`, served at /c.zip.
    update::UpdateInfo offer(const QByteArray& bytes, const QString& version = QStringLiteral("1.9.0"))
    {
        const QString file = path(QStringLiteral("signed.zip"));
        writeFile(file, bytes);
        const QList<QByteArray> lines = run(signScript(), {key, version, file}).split('\n');
        const auto member = [&lines](int i) { return QString::fromLatin1(lines.value(i).split('"').value(3)); };
        return update::UpdateInfo{version, site.url("/c.zip"), bytes.size(), {}, member(0), member(1)};
    }

    void serve(const QByteArray& bytes, update_testing::FakeSite::Route r = {}) { r.body = bytes, site.route("/c.zip", r); }

    QTemporaryDir tmp;
    update_testing::FakeSite site;
    QString key;
    QByteArray publicKey;
    int exits = 0;
    int _zips = 0;
};

} // namespace update_testing
