/*
 * Builds the text of a request for a promo set from the library's parts and the request's data.
 * buildPrompt picks the form by run mode: the three short modes fill one part each, while a full
 * run goes to fullPrompt, which gathers the small `...Of` helpers' texts into the library's main
 * template. Those helpers return an empty text or a special "none" part when their data is
 * missing, so every placeholder gets a value. manifestExample makes the sample JSON put into the
 * full prompt. Nothing is stored between calls apart from one constant pattern.
 */
#include "app/services/promo/prompts/prompt_builder.h"

#include "app/core/utils.h"
#include "app/models/platform_info.h"
#include "app/models/video_lang.h"
#include "support/es_text.h"
#include "support/json.h"

#include <QDir>
#include <QRegularExpression>
#include <QTimeZone>
#include <cstdlib>

using namespace core;
using namespace models;

namespace promo {

using support::Json;
using support::toStd;

namespace {

QString trimmed(const QString& s) { return support::esTrim(s); }

// The library's own wording wins; the English fallback serves a library without that part, so the
// example never lacks a text.
std::string exampleText(const PromptLibrary& lib, const char* key, const char* fallback)
{
    const QString k = QLatin1String(key);
    return lib.hasPart(k) ? toStd(lib.part(k)) : std::string(fallback);
}

QString wishesOf(const PromptLibrary& lib, const PromptRequest& r)
{
    // A full run takes the wishes saved with the set; the other modes take only the extra text of
    // this request and do not repeat the saved ones. Text of spaces alone counts as no wishes.
    const QString w = trimmed(r.mode == RunMode::full ? r.set.wishes : r.extra);
    return w.isEmpty() ? lib.part(QStringLiteral("no_wishes")) : w;
}

QString productOf(const ProjectMeta& meta)
{
    // The English name is added only when it says something new: `Часы` with `Clock` gives `«Часы»
    // (Clock)`, but `Clock` with `Clock` gives just `«Clock»`.
    if (!meta.nameEn.isEmpty() && meta.nameEn != meta.name)
        return QStringLiteral("«%1» (%2)").arg(meta.name, meta.nameEn);
    return QStringLiteral("«%1»").arg(meta.name);
}

QString linksOf(const PromptLibrary& lib, const PromptRequest& r)
{
    static const QRegularExpression separators(QStringLiteral("[,\\r\\n]"));
    QStringList pieces;
    // Commas and line ends both separate links, and blank pieces are dropped. `one,
    // two\r\n\r\nthree` splits into several empty pieces between the last two but still ends as
    // `one, two, three`.
    for (const QString& piece : r.meta.links.split(separators)) {
        const QString p = trimmed(piece);
        if (!p.isEmpty())
            pieces << p;
    }
    if (pieces.isEmpty())
        return lib.part(QStringLiteral("links_none"));
    return lib.part(QStringLiteral("links"),
                    {{QStringLiteral("links"), pieces.join(QStringLiteral(", "))}, {QStringLiteral("set_id"), r.set.id}});
}

QString aboutOf(const PromptLibrary& lib, const ProjectMeta& meta)
{
    QString summary = trimmed(meta.summary);
    // Returning nothing leaves out the whole part, its lead-in words included, instead of showing
    // it with an empty summary.
    if (summary.isEmpty())
        return {};
    // The pair has to go before the single characters, or each Windows line end would become two
    // spaces. The summary ends up on one line.
    summary.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    summary.replace(u'\n', u' ').replace(u'\r', u' ');
    return lib.part(QStringLiteral("about"), {{QStringLiteral("summary"), summary}});
}

QString changesOf(const PromptLibrary& lib, const PromptRequest& r, const PromptTemplate& t)
{
    // The template decides whether changes matter at all; only then does it count whether there
    // was an earlier set.
    if (!t.changes)
        return {};
    if (r.earlier.isEmpty())
        return lib.part(QStringLiteral("changes_first"));
    // The first entry is taken as the set to compare with, so the order in which the caller fills
    // `earlier` decides the date and id named here.
    const VideoSet& prev = r.earlier.first();
    return lib.part(QStringLiteral("changes_since"),
                    {{QStringLiteral("prev_id"), prev.id}, {QStringLiteral("date"), isoDate(prev.created)}});
}

QString channelsOf(const PromptLibrary& lib, const QList<Channel>& channels)
{
    if (channels.isEmpty())
        return {};
    QStringList list;
    // Each channel reads like `youtube «Main» (18:00/19:00)`, with the time for videos before the
    // time for shorts.
    for (const Channel& c : channels)
        list << QStringLiteral("%1 «%2» (%3/%4)").arg(c.platform, c.name, c.videoTime, c.shortTime);
    return lib.part(QStringLiteral("channels"), {{QStringLiteral("list"), list.join(QStringLiteral(", "))}});
}

QString prevOf(const PromptLibrary& lib, const PromptRequest& r)
{
    QString prev;
    if (!r.earlier.isEmpty()) {
        prev = lib.part(QStringLiteral("prev_header"));
        // At most eight sets are listed, from the front of the list: of ten, entries 0 to 7 are
        // named and the last two left out, which bounds the prompt's length.
        for (qsizetype i = 0; i < r.earlier.size() && i < 8; ++i) {
            const VideoSet& s = r.earlier[i];
            // The lines are joined with nothing between them, so any line break has to come from
            // the library's part.
            prev += lib.part(QStringLiteral("prev_line"), {{QStringLiteral("dir"), realPath(s.dir)},
                                                          {QStringLiteral("template"), lib.templateById(s.templateId).name},
                                                          {QStringLiteral("lang"), langOf(s.lang).nativeName}});
        }
    }
    // Independent of the earlier sets: a sibling is mentioned even when `earlier` is empty, and
    // then without the header.
    if (r.sibling) {
        // Two languages meet here: `lang` is the sibling's, by its native name, while `lang_code`
        // is that of the set being made.
        prev += lib.part(QStringLiteral("sibling"), {{QStringLiteral("lang"), langOf(r.sibling->lang).nativeName},
                                                    {QStringLiteral("dir"), realPath(r.sibling->dir)},
                                                    {QStringLiteral("lang_code"), r.set.lang}});
    }
    return prev;
}

// The parts "<prefix>video", "<prefix>shorts", ... of what the set makes, in that order;
// the shorts part is filled with `shortsValues`.
QStringList madeParts(const PromptLibrary& lib, const SetMake& make, const QString& prefix,
                      const PromptValues& shortsValues)
{
    QStringList out;
    if (make.video)
        out << lib.part(prefix + QStringLiteral("video"));
    // `shorts` is a count where the others are switches, so zero leaves the part out.
    if (make.shorts > 0)
        out << lib.part(prefix + QStringLiteral("shorts"), shortsValues);
    if (make.screenshots)
        out << lib.part(prefix + QStringLiteral("screenshots"));
    if (make.icon)
        out << lib.part(prefix + QStringLiteral("icon"));
    if (make.plan)
        out << lib.part(prefix + QStringLiteral("plan"));
    return out;
}

// `setDir` is the set folder with its links resolved.
QString fullPrompt(const PromptLibrary& lib, const PromptRequest& r, const QString& setDir)
{
    const SetMake& make = r.set.make;
    const QString planned = QString::number(make.shorts);

    // Both lists come from the same function and the same `make`, so the short summary and the
    // detailed items name the same things in the same order.
    const QStringList what = madeParts(lib, make, QStringLiteral("what_"), {{QStringLiteral("n"), planned}});
    // `from_video` is filled with an empty text when the set has no main video, so the shorts item
    // does not refer to one.
    const QStringList items = madeParts(
        lib, make, QStringLiteral("item_"),
        {{QStringLiteral("n"), planned},
         {QStringLiteral("from_video"), make.video ? lib.part(QStringLiteral("from_video")) : QString()}});

    // Only platforms that take a text are offered, in the order `platforms()` gives them.
    QStringList textPlatforms;
    for (const PlatformInfo& p : platforms()) {
        if (p.hasText())
            textPlatforms << p.id;
    }

    const PromptTemplate t = lib.templateById(r.set.templateId);
    // The sample shows two shorts however many are planned: a set of five still gets `s01` and
    // `s02`, and a set without shorts gets an empty list. The real number reaches the prompt
    // through `n`.
    const QString example =
        QString::fromUtf8(support::dumpJson(manifestExample(make.shorts > 0 ? 2 : 0, lib), 2));

    // The keys must match the placeholders of the main template. `tools_dir` is worked out from
    // the folder that holds the set, so `/p/sets/12` passes on `/p/sets`; a slash at the end of
    // `setDir` would make path() return the set folder itself.
    return PromptLibrary::fill(lib.main, {
        {QStringLiteral("product"), productOf(r.meta)},
        {QStringLiteral("what"), what.join(QStringLiteral(", "))},
        {QStringLiteral("reason"), t.reason},
        {QStringLiteral("source_dir"), realPath(r.projectDir)},
        {QStringLiteral("about"), aboutOf(lib, r.meta)},
        {QStringLiteral("links"), linksOf(lib, r)},
        {QStringLiteral("wishes"), wishesOf(lib, r)},
        {QStringLiteral("changes"), changesOf(lib, r, t)},
        {QStringLiteral("lang_name"), lib.langName(r.set.lang)},
        {QStringLiteral("lang_code"), r.set.lang},
        {QStringLiteral("set_dir"), setDir},
        {QStringLiteral("items"), items.join(u'\n')},
        {QStringLiteral("tz"), timeZoneText()},
        {QStringLiteral("platforms"), textPlatforms.join(QStringLiteral(", "))},
        {QStringLiteral("channels"), channelsOf(lib, r.channels)},
        {QStringLiteral("tools_dir"), PromptLibrary::toolsDirOf(QFileInfo(setDir).path())},
        {QStringLiteral("prev"), prevOf(lib, r)},
        {QStringLiteral("example"), example},
    });
}

} // namespace

QString timeZoneText(const QDateTime& now)
{
    const QDateTime local = now.toLocalTime();
    // The offset, in seconds, is the one in force at `now`, so summer time is counted when it
    // applies on that date.
    const int offset = local.offsetFromUtc();
    // The system's zone id is preferred; the abbreviation is a fallback for when the system gives
    // none.
    QString name = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    if (name.isEmpty())
        name = local.timeZoneAbbreviation();
    // The sign is taken off before dividing and written separately, so hours and minutes cannot
    // both carry it. An offset of -12600 seconds is 210 minutes, which gives 3 hours and 30
    // minutes: `UTC−03:30`.
    const int magnitude = std::abs(offset) / 60;
    // A negative offset gets the true minus sign U+2212, not a hyphen; zero counts as positive and
    // reads `+00:00`.
    return QStringLiteral("%1, UTC%2%3:%4")
        .arg(name, offset < 0 ? QString(QChar(0x2212)) : QStringLiteral("+"), twoDigits(magnitude / 60), twoDigits(magnitude % 60));
}

QString buildPrompt(const PromptLibrary& lib, const PromptRequest& r)
{
    // Links are resolved once here, so every mode names the set by the same real path.
    const QString setDir = realPath(r.set.dir);
    switch (r.mode) {
    case RunMode::revise:
        return lib.part(QStringLiteral("revise_mode"),
                        {{QStringLiteral("set_dir"), setDir}, {QStringLiteral("wishes"), wishesOf(lib, r)}});
    case RunMode::shorts:
        // A count in the request wins when it is at least 1; otherwise the set's own plan is used,
        // so 0 in the request and 3 in the set asks for 3.
        return lib.part(QStringLiteral("shorts_mode"),
                        {{QStringLiteral("set_dir"), setDir},
                         {QStringLiteral("n"), QString::number(r.shorts >= 1 ? r.shorts : r.set.make.shorts)},
                         {QStringLiteral("lang_name"), lib.langName(r.set.lang)},
                         {QStringLiteral("wishes"), wishesOf(lib, r)}});
    case RunMode::resume:
        // Only the folder is passed on: wishes given with a resume request do not reach the
        // prompt.
        return lib.part(QStringLiteral("resume"), {{QStringLiteral("set_dir"), setDir}});
    case RunMode::full:
        break;
    }
    return fullPrompt(lib, r, setDir);
}

// Only the list of shorts depends on the arguments' count; icon, screenshot, video and plan appear
// whatever the set makes. The texts come from the library where it has them, while file names,
// times and platforms are fixed samples.
Json manifestExample(int shorts, const PromptLibrary& lib)
{
    Json m = Json::object();
    m["version"] = 1;
    m["status"] = "done";
    m["summary"] = exampleText(lib, "ex_summary", "What is in the set — one or two sentences");
    m["icon"] = Json{{"file", "icon.png"}};
    Json shot = Json::object();
    shot["file"] = "screenshots/01.png";
    shot["caption"] = exampleText(lib, "ex_caption", "Caption");
    // Built as an explicit array, so that a single screenshot is still shown as a list; the single
    // tag below is handled the same way.
    m["screenshots"] = Json::array({shot});

    Json video = Json::object();
    video["file"] = "video/main.mp4";
    video["poster"] = "video/main.jpg";
    video["recipe"] = "work/main/recipe.json";
    video["duration"] = 64;
    video["title"] = exampleText(lib, "ex_title", "Video title (up to 100 chars)");
    video["description"] = exampleText(lib, "ex_description", "Description: the first line is the product link");
    video["tags"] = Json::array({exampleText(lib, "ex_tag", "tag")});
    video["pinned_comment"] = exampleText(lib, "ex_pinned", "A question to the viewer");
    // The video stands on day 0 and each short on the day of its own number, so two shorts fall on
    // days 1 and 2.
    video["day"] = 0;
    video["time"] = "18:00";
    video["platforms"] = Json::array({"youtube", "rutube", "vkvideo", "telegram"});
    Json posts = Json::object();
    posts["telegram"] = exampleText(lib, "ex_post_telegram", "Channel post text");
    posts["x"] = exampleText(lib, "ex_post_x", "Post for X — up to 280 chars");
    video["posts"] = posts;
    m["video"] = video;

    Json list = Json::array();
    // Counting starts at 1 because the number goes into the id, the file names and the day. For
    // `shorts` of 0 the loop does not run.
    for (int i = 1; i <= shorts; ++i) {
        // One two-digit number ties a short's files together: the first has id `s01`,
        // `shorts/01.mp4`, `shorts/01.jpg` and `work/shorts/01.recipe.json`.
        const std::string nn = toStd(twoDigits(i));
        Json s = Json::object();
        s["id"] = "s" + nn;
        s["file"] = "shorts/" + nn + ".mp4";
        s["poster"] = "shorts/" + nn + ".jpg";
        s["recipe"] = "work/shorts/" + nn + ".recipe.json";
        s["duration"] = 20;
        s["title"] = exampleText(lib, "ex_short_title", "Short title");
        s["description"] = exampleText(lib, "ex_short_description", "Description with the link");
        s["tags"] = Json::array({"shorts", exampleText(lib, "ex_tag", "tag")});
        s["hook"] = exampleText(lib, "ex_hook", "What the viewer sees in the first 2 seconds");
        s["day"] = i;
        s["time"] = "19:00";
        s["platforms"] = Json::array({"youtube", "vkvideo", "telegram"});
        list.push_back(s);
    }
    // Set even when the list is empty, so the key is present in every example.
    m["shorts"] = list;
    m["plan"] = "plan.md";
    return m;
}

} // namespace promo
