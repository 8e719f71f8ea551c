#pragma once
// The projects of the posting benchmarks: one set with ten videos, two channels (VK Video
// "Clips", YouTube "Main"), and placements a quarter each: out last week, planned well
// ahead, taken by YouTube for later, and skipped.
#include "app/data/project_store.h"
#include "testing/publish/launch_set.h"

#include <QDir>

namespace bench {

// Makes the project `p<index>` inside `root` and returns its folder.
inline QString makePostingProject(const QString& root, int index, int placementsPerProject, const QDateTime& now)
{
    const QString dir = QDir(root).filePath(QStringLiteral("p%1").arg(index));
    QDir().mkpath(dir);
    data::ProjectStore& store = data::ProjectStore::of(dir);
    const models::VideoSet set = publish_testing::saveLaunchSet(store, now);
    for (int v = 0; v < 10; ++v) {
        models::SetVideo video;
        video.setId = set.id;
        video.vid = QStringLiteral("v%1").arg(v);
        video.title = QStringLiteral("Video %1").arg(v);
        video.description = QString(300, u'd');
        video.tags = {QStringLiteral("app"), QStringLiteral("tour")};
        video.file = QDir(set.dir).filePath(video.vid + QStringLiteral(".mp4"));
        store.saveVideo(video, false);
    }
    models::Channel vk{QStringLiteral("c1"), QStringLiteral("vkvideo"), QStringLiteral("Clips")};
    models::Channel yt{QStringLiteral("c2"), QStringLiteral("youtube"), QStringLiteral("Main")};
    store.saveChannel(vk);
    store.saveChannel(yt);
    QList<models::Placement> list;
    for (int i = 0; i < placementsPerProject; ++i) {
        models::Placement p;
        p.id = QStringLiteral("p%1-%2").arg(index).arg(i);
        p.setId = set.id;
        p.vid = QStringLiteral("v%1").arg(i % 10);
        p.channelId = i % 2 ? vk.id : yt.id;
        switch (i % 4) {
        case 0:
            p.at = now.addSecs(-3600 * (i + 1));
            p.status = models::PlacementStatus::published;
            p.publishedAt = p.at;
            p.url = QStringLiteral("https://example.test/") + p.id;
            break;
        case 1:
            p.at = now.addDays(9).addSecs(60 * i);
            break;
        case 2:
            p.at = now.addDays(9).addSecs(60 * i);
            p.status = models::PlacementStatus::scheduled;
            p.remoteId = p.id;
            break;
        default:
            p.at = now.addSecs(-60 * i);
            p.status = models::PlacementStatus::skipped;
            break;
        }
        list << p;
    }
    store.replacePlacements(set.id, list);
    return dir;
}

} // namespace bench
