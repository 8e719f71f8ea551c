/*
 * Builds a small video project on disk and in its store before each test, and closes the stores
 * after it. Setup makes the folder, the set, the clip, the manifest and the video's row in that
 * order, since each later step needs the set's folder. A test then writes a recipe to the path
 * kept in the video's row and runs the code under test on it.
 */
#pragma once
// A SQLite project with one set "s1" whose video "main" is a 10-second lavfi clip
// (320x180, 10 fps, with sound) and whose manifest lists it; for tests that re-render,
// preview or restore through the real framegrab and ffmpeg. Skips without ffmpeg or node.
#include "app/core/app_settings.h"
#include "app/core/child_process.h"
#include "app/data/project_store.h"
#include "app/models/set_video.h"
#include "app/models/video_set.h"
#include "app/services/promo/recipe/recipe.h"
#include "support/json.h"
#include "testing/settings_in.h"
#include "testing/stored_set.h"
#include "testing/base/test_support.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace testing_support {

class VideoEditProject : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping returns from setup here: the test body does not run, but `TearDown` still does,
        // with the members below left empty.
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("node").isEmpty())
            GTEST_SKIP() << "ffmpeg or node missing";
        core::AppSettings::instance().load(settingsIn(dir.path()));
        project = dir.filePath("product");
        QDir().mkpath(project);
        set = saveNewSet(project, "s1");
        core::ChildSpec make{"ffmpeg", {"-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                  "testsrc=size=320x180:rate=10:duration=10", "-f", "lavfi", "-i", "sine=duration=10",
                                  "-shortest", "-pix_fmt", "yuv420p", QDir(set.dir).filePath("work/main/source.mp4")}};
        // ffmpeg does not make missing folders, so this comes before the run. The clip has 10 s ×
        // 10 fps = 100 frames.
        QDir().mkpath(QDir(set.dir).filePath("work/main"));
        ASSERT_TRUE(await(core::ChildProcess::run(std::move(make), 60000)).ok());
        // Of the clips named in this fixture, only `source.mp4` is made here; the manifest's two
        // files are just names until a test makes them.
        writeFile(QDir(set.dir).filePath("manifest.json"),
                  R"({"status":"done","video":{"file":"video/main.mp4","title":"Main","duration":10},)"
                  R"("shorts":[{"file":"video/other.mp4","duration":3}]})");
        video.setId = set.id;
        video.vid = "main";
        video.file = QDir(set.dir).filePath("work/main/source.mp4");
        video.recipe = QDir(set.dir).filePath("work/main/recipe.json");
        video.duration = 10;
        data::ProjectStore::of(project).saveVideo(video);
    }
    void TearDown() override { data::ProjectStore::closeAll(); }

    // A recipe over the clip: 10 s, cuts 2–3.5 and 6–7, one timed text 1–5 s.
    promo::Recipe writeRecipe(const QString& text, const QString& output = "video/main.mp4")
    {
        // The cuts span 1.5 + 1 = 2.5 of the 10 seconds, and the first lies wholly inside the
        // text's 1–5 s.
        support::Json json = {
            {"source", "work/main/source.mp4"},
            {"duration", 10},
            {"size", "320x180"},
            {"fps", 10},
            {"output", output.toStdString()},
            {"poster", {{"output", "video/main.jpg"}}},
            {"cuts", support::Json::array({{{"from", 2}, {"to", 3.5}}, {{"from", 6}, {"to", 7}}})},
            {"texts", support::Json::array({{{"id", "title"}, {"text", text.toStdString()}, {"start", 1}, {"end", 5}}})}};
        promo::Recipe recipe{json};
        // A fatal assertion needs a void function, so a failed save is recorded and the recipe is
        // still returned.
        EXPECT_TRUE(recipe.save(video.recipe));
        return recipe;
    }

    QTemporaryDir dir;
    QString project;
    models::VideoSet set;
    models::SetVideo video;
};

} // namespace testing_support
