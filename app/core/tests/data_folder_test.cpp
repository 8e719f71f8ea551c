// Every record the program writes into its data folder makes its folder first, below the
// data folder and never through a link that leads out of it.
#include "app/core/app_settings.h"
#include "app/core/data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace core;

namespace {

TEST(DataFolder, ARecordMakesItsFolderAndNoLinkLeadsOut)
{
    QTemporaryDir tmp;
    AppSettings::LoadOptions options;
    options.settingsFile = tmp.filePath(QStringLiteral("settings.ini"));
    options.dataDir = tmp.filePath(QStringLiteral("data"));
    AppSettings::instance().load(std::move(options));
    const QString data = AppSettings::instance().dataDir();

    // A fresh data folder: the record's folders are made on the way.
    QString error;
    const QString record = data + QStringLiteral("/publish/deep/record.json");
    ASSERT_TRUE(data_folder::write(record, "{}", &error)) << error.toStdString();
    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "{}");
    EXPECT_FALSE(QFileInfo::exists(record + QStringLiteral(".tmp")));

    // The data folder itself went since the start: made again.
    ASSERT_TRUE(QDir(data).removeRecursively());
    EXPECT_TRUE(data_folder::make(data + QStringLiteral("/bin/queue"), &error)) << error.toStdString();

    // A folder on the way that is a link out of the data folder is refused; nothing is
    // written where it leads.
    const QString outside = tmp.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QFile::link(outside, data + QStringLiteral("/publish")));
    EXPECT_FALSE(data_folder::write(data + QStringLiteral("/publish/sent/record.json"), "{}", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QDir(outside).isEmpty());

    // A file where the folder would be: refused, said why.
    ASSERT_TRUE(QFile(data + QStringLiteral("/blocked")).open(QIODevice::WriteOnly));
    error.clear();
    EXPECT_FALSE(data_folder::write(data + QStringLiteral("/blocked/record.json"), "{}", &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
