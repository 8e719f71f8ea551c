/*
 * Keeps what happened to a post as a short JSON text that is independent of language, and turns it
 * into a sentence in the interface language when it is shown. Builders such as retrying pack a key
 * and its values through form. errorText hands a stored text to shown, which lets formText choose
 * the words by key and comes back to shown for texts nested inside. Plain sentences from earlier
 * rows are mapped by earlierForm to the same forms first. A key must be spelled alike in its
 * builder and in formText, or the raw text is what appears.
 */
#include "app/services/publish/post_words.h"

#include "app/l10n/tr.h"
#include "support/json.h"
#include "support/system_reason.h"

#include <QDir>
#include <QStringList>
#include <array>

using support::Json;

namespace publish::post_words {

namespace {

// One phrase in both languages, held as pointers to literals so that the tables below can be
// constexpr. text() chooses the language at each call, while names() accepts either one, because a
// stored phrase may have been written under the other language.
struct Words {
    const char16_t* ru;
    const char16_t* en;
    QString text() const { return l10n::tr(QString::fromUtf16(ru), QString::fromUtf16(en)); }
    bool names(const QString& stored) const { return stored == QString::fromUtf16(ru) || stored == QString::fromUtf16(en); }
};

struct StepWords {
    PostStep step;
    const char* key;
    Words words;
};

// One row for each PostStep. A new step needs a row here, otherwise stepKey files it under "post".
// The keys tell the first two rows apart, since their Russian words are the same; a lookup by
// those words ends at the first row.
constexpr std::array<StepWords, 6> steps = {{
    {PostStep::videoMessage, "video-message", {u"сообщение с роликом", u"the video message"}},
    {PostStep::messageWithVideo, "message-with-video", {u"сообщение с роликом", u"the message with the video"}},
    {PostStep::story, "story", {u"история", u"the story"}},
    {PostStep::post, "post", {u"пост", u"the post"}},
    {PostStep::lastPart, "last-part", {u"последняя часть загрузки", u"the last part of the upload"}},
    {PostStep::videoFile, "video-file", {u"файл ролика", u"the video file"}},
}};

// The stored forms: a JSON object whose "cf" names the words, with what they take.
constexpr char formStart[] = "{\"cf\":";

// Builds the stored text. formText recognises a form by its literal beginning, so "cf" has to come
// out as the first key, with no blank before the colon. The entries of `more` are copied last and
// would replace a "cf" or "said" of the same name.
QString form(const char* key, const QString& said = {}, Json more = Json::object())
{
    Json out = Json::object();
    out["cf"] = key;
    // Null means the form has no such part and the key is left out; an empty but non-null text is
    // still written.
    if (!said.isNull())
        out["said"] = support::toStd(said);
    for (auto it = more.begin(); it != more.end(); ++it)
        out[it.key()] = it.value();
    return QString::fromUtf8(support::dumpJson(out));
}

// The closing half of the warnings below. earlierForm rebuilds old sentences from these same
// constants, so rewording any of them also stops rows stored with the old wording from being
// recognised.
constexpr Words check{u"проверьте канал, прежде чем публиковать снова.", u"check the channel before posting again."};
// The openings end in a dash and a blank because withCheck joins the halves with nothing between
// them.
constexpr Words interruptedWords{u"Программа остановилась во время публикации — ",
                                 u"The app stopped while posting — "};
constexpr Words stoppedWords{u"Публикация остановлена во время отправки ролика — ",
                             u"Posting was stopped while the video was being sent — "};
constexpr Words afterWords{u"Публикация остановлена после отправки ролика — ", u"Posting was stopped after the video was sent — "};
constexpr Words removedWords{u"Убран из очереди во время отправки ролика — ",
                             u"Removed from the queue while the video was being sent — "};
constexpr Words lostWords{u"Ответ площадки потерялся после отправки ролика — ",
                          u"The platform's answer was lost after the video was sent — "};
// Starts with a dash because the platform's or publisher's own words stand in front of it, and
// ends in a blank for the check sentence that follows.
constexpr Words mayBeOutWords{u" — ролик, возможно, уже вышел; ", u" — the video may already be out; "};
// Opens a bracket around the reported error; errorAfterEnd closes it, so the two are used as a
// pair.
constexpr Words errorAfterWords{u"Площадка ответила ошибкой, когда пост уже был отправлен целиком (",
                                u"The platform answered with an error after the whole post was sent ("};
constexpr Words errorAfterEnd{u") — ", u") — "};

QString withCheck(const Words& words)
{
    return words.text() + check.text();
}

// A sentence of the "check the channel" family that an earlier row kept in the words of
// its language (the stop's sentence ended once without its period): its stored form.
std::optional<QString> earlierForm(const QString& text)
{
    const QString ru = QString::fromUtf16(check.ru);
    const QString en = QString::fromUtf16(check.en);
    // Pairs each fixed sentence with the builder of its form. The words are held by reference,
    // which is fine as they are constants of this file.
    const struct {
        const Words& words;
        QString (*stored)();
    } whole[] = {{interruptedWords, interrupted}, {stoppedWords, stoppedWhileSending}, {afterWords, stoppedAfterSent},
                 {removedWords, removedWhileSending}, {lostWords, answerLost}};
    // Tries two openings with four endings for each sentence, so the halves may even be in
    // different languages. The text must match in full: a sentence with anything added before or
    // after it is not taken.
    for (const auto& w : whole)
        for (const QString& start : {QString::fromUtf16(w.words.ru), QString::fromUtf16(w.words.en)})
            for (const QString& end : {ru, en, ru.chopped(1), en.chopped(1)})
                if (text == start + end)
                    return w.stored();
    // Here free text comes first, so only the tail is compared, both parts in one language and
    // with the period. "Timeout — the video may already be out; check the channel before posting
    // again." gives mayBeOut("Timeout").
    for (const auto& [middle, end] : {std::pair{QString::fromUtf16(mayBeOutWords.ru), ru},
                                      std::pair{QString::fromUtf16(mayBeOutWords.en), en}})
        if (text.endsWith(middle + end))
            return mayBeOut(text.chopped(middle.size() + end.size()));
    // The free text sits in the middle: an English sentence with "(500)" in its bracket gives
    // errorAfterPost("500"). The size test comes first so that the length passed to mid cannot be
    // negative, which Qt would read as "up to the end".
    for (const auto& [start, end] :
         {std::pair{QString::fromUtf16(errorAfterWords.ru), QString::fromUtf16(errorAfterEnd.ru) + ru},
          std::pair{QString::fromUtf16(errorAfterWords.en), QString::fromUtf16(errorAfterEnd.en) + en}})
        if (text.size() >= start.size() + end.size() && text.startsWith(start) && text.endsWith(end))
            return errorAfterPost(text.mid(start.size(), text.size() - start.size() - end.size()));
    return std::nullopt;
}

// Declared ahead because formText and shown call each other.
QString shown(const QString& stored, int depth, const QString& heading = {});

// What a stored form says, in the interface language; none when it is no form of ours.
// `heading` heads the platform's or publisher's words the form holds.
std::optional<QString> formText(const QString& stored, int depth, const QString& heading)
{
    // Ordinary messages leave here without being parsed. A text that starts like a form but does
    // not parse as an object is likewise handed back to shown as plain text.
    if (!stored.startsWith(QLatin1String(formStart)))
        return std::nullopt;
    const std::optional<Json> json = support::parseJson(stored);
    if (!json || !json->is_object())
        return std::nullopt;
    const QString key = support::jsonString(*json, "cf");
    // The words of the forms that say nothing of their own before them are headed;
    // the others (a transport's, the store's) follow words of the form.
    const QString said = shown(support::jsonString(*json, "said"), depth + 1);
    // A failure of the store or of the record of sent posts may end in the system's reason:
    // it is said in the words of the interface language now.
    const QString reason = support::systemReasonIn(said);
    // The same part resolved again with the heading, which shown puts only before plain text. With
    // the heading "Posting failed", a said of "quota" becomes "Posting failed: quota", while a
    // nested no-answer form keeps its own sentence unheaded.
    const QString saidHeaded = shown(support::jsonString(*json, "said"), depth + 1, heading);
    const qint64 attempt = support::jsonInt(*json, "attempt");
    const qint64 of = support::jsonInt(*json, "of");
    if (key == u"interrupted")
        return withCheck(interruptedWords);
    if (key == u"stopped-sending")
        return withCheck(stoppedWords);
    if (key == u"stopped-after-sent")
        return withCheck(afterWords);
    if (key == u"removed-sending")
        return withCheck(removedWords);
    if (key == u"answer-lost")
        return withCheck(lostWords);
    if (key == u"may-be-out")
        return saidHeaded + mayBeOutWords.text() + check.text();
    if (key == u"error-after-post")
        return errorAfterWords.text() + said + errorAfterEnd.text() + check.text();
    if (key == u"not-connected")
        return l10n::tr(QStringLiteral("Канал не подключён — выложите вручную или подключите его."),
                        QStringLiteral("The channel is not connected — post by hand or connect it."));
    if (key == u"mark-refused")
        return l10n::tr(QStringLiteral("Проект не смог отметить, что ролик уходит, поэтому он не отправлен: "),
                        QStringLiteral("The project could not note that the video is going out, so it was not sent: ")) +
               reason;
    if (key == u"upload-closed")
        return l10n::tr(QStringLiteral("Площадка закрыла загрузку"), QStringLiteral("The platform closed the upload"));
    if (key == u"sent-here") {
        const QString at = QDateTime::fromMSecsSinceEpoch(support::jsonInt(*json, "at"))
                               .toLocalTime()
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        const QString url = support::jsonString(*json, "url");
        // This said hides the outer one; the form carries no words of its own. An empty link means
        // no answer was recorded. Both values go into one arg call, so that a "%20" in the link is
        // not taken for a placeholder.
        const QString said = url.isEmpty()
                                 ? l10n::tr(QStringLiteral("Этот компьютер уже отправил этот пост %1, ответа площадки не было"),
                                            QStringLiteral("This computer already sent this post at %1, with no answer from the platform"))
                                       .arg(at)
                                 : l10n::tr(QStringLiteral("Этот компьютер уже отправил этот пост %1: %2"),
                                            QStringLiteral("This computer already sent this post at %1: %2"))
                                       .arg(at, url);
        return said + QStringLiteral(" — ") + check.text();
    }
    if (key == u"no-connection")
        return l10n::tr(QStringLiteral("Нет связи с площадкой"), QStringLiteral("No connection to the platform")) +
               QStringLiteral(": ") + said;
    if (key == u"no-answer")
        return l10n::tr(QStringLiteral("Площадка не ответила вовремя"), QStringLiteral("The platform did not answer in time"));
    if (key == u"connection-broke")
        return l10n::tr(QStringLiteral("Соединение оборвалось"), QStringLiteral("The connection broke")) +
               QStringLiteral(": ") + said;
    if (key == u"connection-failure")
        return l10n::tr(QStringLiteral("Сбой связи"), QStringLiteral("Connection failure")) + QStringLiteral(": ") + said;
    if (key == u"retrying") {
        const qint64 in = support::jsonInt(*json, "in");
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(support::jsonInt(*json, "at"));
        // From one minute up the clock time is shown, since a stored number of seconds would soon
        // mislead; below that, whole seconds. A wait of 60000 ms gives "retry at 14:05" if that is
        // the stored time, and 45900 ms gives "retry in 45 s".
        const QString phrase =
            in >= 60000 ? l10n::tr(QStringLiteral("повторю в "), QStringLiteral("retry at ")) +
                              at.toLocalTime().toString(QStringLiteral("HH:mm"))
                        : l10n::tr(QStringLiteral("повторю через %1 с"), QStringLiteral("retry in %1 s")).arg(in / 1000);
        return saidHeaded + QStringLiteral(" — ") + phrase + QStringLiteral(" (") +
               l10n::tr(QStringLiteral("попытка %1 из %2"), QStringLiteral("attempt %1 of %2")).arg(attempt).arg(of) + u')';
    }
    if (key == u"stopped-trying")
        return saidHeaded + QStringLiteral(" — ") +
               l10n::tr(QStringLiteral("не вышло %1 раз подряд, остановился"), QStringLiteral("failed %1 times in a row, stopped"))
                   .arg(of);
    if (key == u"claim-refused")
        return l10n::tr(QStringLiteral("Не выложен: проект не смог отметить, что пост уходит (%1). Clipforge попробует "
                                       "снова при следующей проверке."),
                        QStringLiteral("Not posted: the project could not note that the post is going out (%1). "
                                       "Clipforge tries again at the next check."))
            .arg(reason);
    // Folder and reason are filled in by a single arg call, so a "%2" inside the folder name stays
    // as it is.
    if (key == u"record-unwritable")
        return l10n::tr(QStringLiteral("Clipforge не может записать свой список отправленных постов в %1: %2. Публикация "
                                       "ждёт, пока запись не станет возможна."),
                        QStringLiteral("Clipforge cannot write its record of sent posts in %1: %2. Posting waits until "
                                       "it can."))
            .arg(QDir::toNativeSeparators(support::jsonString(*json, "folder")), reason);
    if (key == u"unrecorded") {
        // Once the post is out, the row's own error is left unsaid even though the form holds it.
        // Otherwise it follows the store's reason, resolved as a nested text and given the
        // heading.
        if (support::jsonBool(*json, "out"))
            return l10n::tr(QStringLiteral("Пост вышел, итог сохраняется в проект: "),
                            QStringLiteral("The post is out; its result is being saved to the project: ")) +
                   reason;
        return l10n::tr(QStringLiteral("Проект не смог записать итог публикации: "),
                        QStringLiteral("The project could not record the outcome of the post: ")) +
               reason + QStringLiteral(" — ") + shown(support::jsonString(*json, "row"), depth + 1, heading);
    }
    // An unknown key is no error: shown goes on to treat the whole text as plain.
    return std::nullopt;
}

// Tries a form first, then an earlier sentence, then plain text. The heading is added only in the
// last case and never to an empty text.
QString shown(const QString& stored, int depth, const QString& heading)
{
    // The stored text is depth 0 and each nested one adds 1, so depths 0 to 4 are expanded and
    // depth 5 is returned raw. The limit also bounds the work, as formText resolves "said" twice
    // at every level.
    constexpr int deepest = 4; // the forms this program nests; a deeper one is shown as it stands
    if (depth > deepest)
        return stored;
    if (const std::optional<QString> text = formText(stored, depth, heading))
        return *text;
    // The rebuilt form stays at the same depth, since it replaces the text rather than being
    // nested in it.
    if (const std::optional<QString> earlier = earlierForm(stored))
        return formText(*earlier, depth, heading).value_or(stored);
    return heading.isEmpty() || stored.isEmpty() ? stored : heading + QStringLiteral(": ") + stored;
}

} // namespace

QString stepKey(PostStep step)
{
    for (const StepWords& s : steps)
        if (s.step == step)
            return QString::fromLatin1(s.key);
    return QStringLiteral("post");
}

// Takes a key or the words of either language and answers in the current one; a text that matches
// no row is returned unchanged.
QString stepText(const QString& stored)
{
    for (const StepWords& s : steps)
        if (stored == QLatin1String(s.key) || s.words.names(stored))
            return s.words.text();
    return stored;
}

// earlierForm keeps pointers to this and other builders without parameters, so adding a parameter,
// even one with a default, breaks its table.
QString interrupted() { return form("interrupted"); }
QString stoppedWhileSending() { return form("stopped-sending"); }
QString stoppedAfterSent() { return form("stopped-after-sent"); }
QString removedWhileSending() { return form("removed-sending"); }
// `said` may be plain text or another stored form; it is kept as given and worded only when shown.
QString mayBeOut(const QString& said) { return form("may-be-out", said); }
QString answerLost() { return form("answer-lost"); }
QString errorAfterPost(const QString& said) { return form("error-after-post", said); }
QString notConnected() { return form("not-connected"); }
QString markRefused(const QString& reason) { return form("mark-refused", reason); }
QString uploadClosed() { return form("upload-closed"); }

// The time is kept as milliseconds since the epoch and turned into local time on display. An empty
// url is stored too and selects the wording without a link.
QString sentHere(const QDateTime& at, const QString& url)
{
    Json more = Json::object();
    more["at"] = at.toMSecsSinceEpoch();
    more["url"] = support::toStd(url);
    return form("sent-here", {}, std::move(more));
}
// Unlike the form builders, this returns a finished sentence in the language of the moment, so it
// does not follow a later change of language. The link is used only when the post is known to be
// out.
QString deletedWhilePosted(const QString& video, const QString& channel, const QString& url, bool out)
{
    const QString what =
        l10n::tr(QStringLiteral("Размещение «%1» в %2 удалила другая программа, пока оно публиковалось; "),
                 QStringLiteral("The placement of “%1” on %2 was deleted by another program while it was posted; "))
            .arg(video, channel);
    if (!out)
        return what + l10n::tr(QStringLiteral("пост, возможно, вышел — "), QStringLiteral("the post may be out — ")) +
               check.text();
    const QString isOut = what + l10n::tr(QStringLiteral("пост вышел"), QStringLiteral("the post is out"));
    return url.isEmpty() ? isOut + QLatin1Char('.') : isOut + QStringLiteral(": ") + url;
}
QString noConnection(const QString& said) { return form("no-connection", said); }
QString noAnswerInTime() { return form("no-answer"); }
QString connectionBroke(const QString& said) { return form("connection-broke", said); }
QString connectionFailure(const QString& said) { return form("connection-failure", said); }

// Stores both the length of the wait and its end, because formText decides between them. A said of
// "quota" with 30 s, attempt 2 of 5, reads "quota — retry in 30 s (attempt 2 of 5)".
QString retrying(const QString& said, std::chrono::milliseconds delay, const QDateTime& at, int attempt, int of)
{
    Json more = Json::object();
    more["in"] = qint64(delay.count());
    more["at"] = at.toMSecsSinceEpoch();
    more["attempt"] = attempt;
    more["of"] = of;
    return form("retrying", said, std::move(more));
}

QString stoppedTrying(const QString& said, int of)
{
    Json more = Json::object();
    more["of"] = of;
    return form("stopped-trying", said, std::move(more));
}

QString claimRefused(const QString& reason) { return form("claim-refused", reason); }

// Empty both for a text that is not a sent-here form and for such a form without a link, so an
// empty result does not tell the two apart.
QString sentHereLink(const QString& stored)
{
    const std::optional<Json> json = stored.startsWith(u'{') ? support::parseJson(stored) : std::nullopt;
    if (!json || !json->is_object() || support::jsonString(*json, "cf") != u"sent-here")
        return {};
    return support::jsonString(*json, "url");
}

QString recordUnwritable(const QString& folder, const QString& reason)
{
    Json more = Json::object();
    more["folder"] = support::toStd(folder);
    return form("record-unwritable", reason, std::move(more));
}

// `rowError` may itself be a stored form; it is kept as a string inside this one and takes up one
// level of nesting when shown.
QString unrecorded(const QString& failure, const QString& rowError, bool out)
{
    Json more = Json::object();
    more["row"] = support::toStd(rowError);
    more["out"] = out;
    return form("unrecorded", failure, std::move(more));
}

// For a scheduled placement the failure is of the look-up, not of the posting, so the wording
// differs. There is no closing colon, as shown adds one when it joins a heading to a text.
QString failureHeading(models::PlacementStatus status, const QString& platform)
{
    if (status == models::PlacementStatus::scheduled)
        return platform.isEmpty()
                   ? l10n::tr(QStringLiteral("Проверить, вышел ли ролик, не удалось"),
                              QStringLiteral("Checking whether the video is out failed"))
                   : l10n::tr(QStringLiteral("Проверить, вышел ли ролик в %1, не удалось"),
                              QStringLiteral("Checking whether the video is out on %1 failed"))
                         .arg(platform);
    return platform.isEmpty() ? l10n::tr(QStringLiteral("Публикация не удалась"), QStringLiteral("Posting failed"))
                              : l10n::tr(QStringLiteral("Публикация в %1 не удалась"), QStringLiteral("Posting to %1 failed"))
                                    .arg(platform);
}

QString errorText(const QString& stored, const QString& heading)
{
    return shown(stored, 0, heading);
}

} // namespace publish::post_words
