#pragma once
// Builds the one prompt text an agent gets for a round of a set job.
#include "app/models/channel.h"
#include "app/models/project_meta.h"
#include "app/models/video_set.h"
#include "app/services/promo/prompts/prompt_library.h"
#include "app/services/promo/prompts/run_mode.h"
#include "support/json_text.h"

#include <QDateTime>
#include <QList>
#include <optional>

namespace promo {

struct PromptRequest {
    models::ProjectMeta meta;
    models::VideoSet set;
    RunMode mode = RunMode::full;
    QString extra;   // this run's extra wishes
    int shorts = 0;  // this run's shorts count; 0 when not given
    QList<models::VideoSet> earlier; // the project's earlier sets, newest first
    std::optional<models::VideoSet> sibling; // the brief's set in the first language
    QList<models::Channel> channels;
    QString projectDir;
};

QString buildPrompt(const PromptLibrary& lib, const PromptRequest& request);

// The example manifest.json with `shorts` example shorts, texts from the library's parts.
support::Json manifestExample(int shorts, const PromptLibrary& lib);

// The local time zone at `now`: its name, ", UTC", the sign ("−" U+2212 when behind)
// and the offset as HH:MM.
QString timeZoneText(const QDateTime& now = QDateTime::currentDateTime());

} // namespace promo
