/*
 * Holds the fixed table of publishing platforms: a key, what the app can do there, and the setup
 * and limit texts in Russian and English. makeTable fills the rows once, on the first call of
 * publishPlatforms, and publishPlatform searches that same list by key. The texts of both
 * languages stay in the row, and the setup, limits and manualWhy methods pick one when they are
 * called. The numbers inside the texts are only words for the user; nothing here enforces them.
 */
#include "app/services/publish/platforms/publish_platform.h"

#include "app/l10n/tr.h"

#include <initializer_list>

namespace publish {

namespace {

// Lines joined by one line break, none at the end.
QString lines(std::initializer_list<const char*> list)
{
    // Every literal in the list becomes one line. A comma forgotten between two of them makes the
    // compiler glue them together, and the two steps silently run into one line.
    QStringList out;
    for (const char* line : list)
        out << QString::fromUtf8(line);
    return out.join(u'\n');
}

QString text(const char* utf8)
{
    // The literals hold Cyrillic and typographic marks, so they are decoded as UTF-8; a Latin-1
    // conversion would garble them.
    return QString::fromUtf8(utf8);
}

// Marked values of the setup texts.
#define CF_VK_DEV_HOST "id.vk.com"
// The bare host, for the base domain field and the remark about https. These values are macros
// because the texts join them to the neighbouring literals at compile time, which a constant could
// not do.
#define CF_LOCAL_HOST "localhost"
// The same host with its scheme, for the redirect URL. It carries no port, as the VK Video text
// tells the user that VK ID accepts none.
#define CF_LOCAL_HTTP "http://localhost"
// Appears in step 3 of the VK Video setup, in both languages, so one edit here changes both texts.
#define CF_VK_SUPPORT "devsupport@corp.vk.com"
// Used in step 1 of the MAX setup in both languages.
#define CF_MAX_PARTNER_HOST "business.max.ru"
// Used in step 1 of the TikTok setup in both languages.
#define CF_TIKTOK_DEV_HOST "developers.tiktok.com"

// Builds the rows one after another. Each row is appended by copy, so all its fields must be set
// before its "t <<" line; a later change to the local variable would not reach the table. The
// order of the blocks is the order in which callers see the platforms.
QList<PublishPlatform> makeTable()
{
    QList<PublishPlatform> t;

    PublishPlatform youtube;
    youtube.key = QStringLiteral("youtube");
    youtube.canPost = true;
    // Set for this row only; the other rows keep the field's default.
    youtube.selfSchedules = true;
    // The Russian and English lists match step by step, here and in the rows below, so a change to
    // one needs the same change in the other.
    youtube.setupRu = lines({
        "1. В Google Cloud Console заведите проект и включите YouTube Data API v3.",
        "2. Экран согласия OAuth: добавьте свой аккаунт в тестовые пользователи.",
        "3. Учётные данные → OAuth client ID → тип «Desktop app»; Client ID и Client secret вставьте сюда.",
        "4. «Подключить» — вход аккаунтом Google в браузере.",
        "Пока проект не прошёл аудит YouTube API, загруженные им ролики остаются приватными — так устроены правила YouTube.",
    });
    youtube.setupEn = lines({
        "1. In Google Cloud Console create a project and enable YouTube Data API v3.",
        "2. OAuth consent screen: add your account as a test user.",
        "3. Credentials → OAuth client ID → type “Desktop app”; paste the Client ID and Client secret here.",
        "4. “Connect” — sign in with Google in the browser.",
        "Until the project passes the YouTube API audit, videos it uploads stay private — that is YouTube’s rule.",
    });
    youtube.limitsRu = text("Шортс — вертикальный ролик до 3 минут; заголовок до 100 знаков.");
    youtube.limitsEn = text("A Short is a vertical video up to 3 minutes; the title is up to 100 characters.");
    t << youtube;

    // No publisher exists for RuTube: its videos are posted by hand.
    PublishPlatform rutube;
    rutube.key = QStringLiteral("rutube");
    rutube.setupRu = lines({
        "1. Войдите в Яндекс в Clipforge (Настройки → Облако): RuTube забирает ролик сам, по временной ссылке на файл в папке Clipforge на Диске. Публичным файл не становится, ссылка истекает сама.",
        "2. «Войти в RuTube» — откроется окно RuTube: войдите, как на сайте (через «Единый профиль», с проверкой). Окно закроется само, Clipforge запомнит вход на этом компьютере; пароль ему не нужен.",
        "3. Выберите категорию роликов.",
        "Это неофициальный способ: открытого API загрузки у RuTube нет, Clipforge пользуется тем же, чем сайт RuTube. RuTube может его закрыть — тогда выкладка вручную в студии. Вход в окне есть только на macOS.",
    });
    rutube.setupEn = lines({
        "1. Sign in to Yandex in Clipforge (Settings → Cloud): RuTube fetches the video itself via a temporary link to the file in the Clipforge folder on Disk. The file never becomes public, the link expires by itself.",
        "2. “Sign in to RuTube” opens a RuTube window: sign in as on the site (via the unified profile, with the check). The window closes by itself and Clipforge keeps the sign-in on this computer; it does not need the password.",
        "3. Pick the video category.",
        "This is an unofficial way: RuTube has no open upload API, Clipforge uses what the RuTube site uses. RuTube may close it — then post by hand in the studio. The sign-in window is macOS only.",
    });
    rutube.limitsRu = text("Название до 100 знаков; ролик выходит сразу, в назначенное время его выкладывает Clipforge. После загрузки RuTube несколько минут обрабатывает ролик — статус обновится сам.");
    rutube.limitsEn = text("The title is up to 100 characters; the video goes out at once, Clipforge posts it at the set time. After the upload RuTube processes the video for a few minutes — the status updates by itself.");
    // The manualWhy texts are filled in just for the two rows that do not set canPost, this one
    // and "dzen"; they explain to the user why the video is posted by hand.
    rutube.manualWhyRu = text("Открытого API загрузки у RuTube нет — ролик выкладывается вручную в студии RuTube.");
    rutube.manualWhyEn = text("RuTube has no open upload API — the video is posted by hand in the RuTube studio.");
    t << rutube;

    // VK has two rows because the access differs: this one signs in through a VK ID app and needs
    // extended scopes, while "vkstories" works with a community access key. Each has a key of its
    // own, so they are looked up separately.
    PublishPlatform vkvideo;
    vkvideo.key = QStringLiteral("vkvideo");
    vkvideo.canPost = true;
    // The host values are spliced in between literals without commas; a comma there would break
    // the sentence into separate lines.
    vkvideo.setupRu = lines({
        "1. На " CF_VK_DEV_HOST " заведите приложение VK ID, платформа «Web».",
        "2. Базовый домен — " CF_LOCAL_HOST ", доверенный Redirect URL — " CF_LOCAL_HTTP " (ровно так: без https VK ID принимает только " CF_LOCAL_HOST " и без порта).",
        "3. Доступы «Видео» (video) и «Стена» (wall) в VK ID — расширенные: новому приложению их не дают. Подтвердите профиль бизнеса в кабинете VK ID и попросите их письмом на " CF_VK_SUPPORT ".",
        "4. ID приложения вставьте сюда, укажите сообщество (номер или короткое имя).",
        "5. «Подключить» — вход VK в браузере. Вы должны быть администратором или редактором сообщества.",
    });
    vkvideo.setupEn = lines({
        "1. At " CF_VK_DEV_HOST " create a VK ID app, platform “Web”.",
        "2. Base domain — " CF_LOCAL_HOST ", trusted Redirect URL — " CF_LOCAL_HTTP " (exactly so: without https VK ID accepts only " CF_LOCAL_HOST " and no port).",
        "3. The “Video” and “Wall” scopes are extended in VK ID: a new app does not get them. Verify the business profile in the VK ID console and ask " CF_VK_SUPPORT " for them.",
        "4. Paste the app ID here and the community (number or short name).",
        "5. “Connect” — sign in to VK in the browser. You must be an admin or editor of the community.",
    });
    vkvideo.limitsRu = text("Ролик ложится в видео сообщества и записью на его стену; вертикальный — обычным видео (API клипов у VK нет).");
    vkvideo.limitsEn = text("The video goes to the community videos and as a wall post; a vertical one as a regular video (VK has no clips API).");
    t << vkvideo;

    PublishPlatform vkstories;
    vkstories.key = QStringLiteral("vkstories");
    vkstories.canPost = true;
    // There is no browser sign-in among these steps: the user pastes a key made in the community,
    // and the "Stories" tick on that key is what allows posting.
    vkstories.setupRu = lines({
        "1. В сообществе VK: Управление → Работа с API → Ключи доступа → Создать ключ, отметьте «Истории» — без него VK не даст публиковать.",
        "2. Вставьте ключ сюда и нажмите «Проверить» — Clipforge покажет сообщество.",
        "Это работает без выдачи прав от VK (в отличие от «VK Видео»): история — тизер ролика с кнопкой, ведущей в сообщество.",
    });
    vkstories.setupEn = lines({
        "1. In the VK community: Manage → API usage → Access keys → Create a key, tick “Stories” — without it VK does not allow posting.",
        "2. Paste the key here and press “Check” — Clipforge shows the community.",
        "This works without VK granting extra rights (unlike “VK Video”): a story is a teaser of the video with a button leading to the community.",
    });
    // The 15 seconds and the 720×1280 size describe what the app makes from the video, so this
    // text has to change together with that conversion.
    vkstories.limitsRu = text("История — до 15 секунд и живёт 24 часа: Clipforge делает из ролика версию 720×1280 из первых 15 секунд. Текст к истории не нужен.");
    vkstories.limitsEn = text("A story is up to 15 seconds and lives 24 hours: Clipforge makes a 720×1280 version of the first 15 seconds. No text is needed.");
    t << vkstories;

    // A row for posting by hand only: it has a key and the reason, and no setup or limits text is
    // assigned.
    PublishPlatform dzen;
    dzen.key = QStringLiteral("dzen");
    dzen.manualWhyRu = text("Открытого API публикации у Дзена нет — ролик выкладывается в редакторе Дзена.");
    dzen.manualWhyEn = text("Dzen has no open publishing API — the video is posted in the Dzen editor.");
    t << dzen;

    PublishPlatform telegram;
    telegram.key = QStringLiteral("telegram");
    telegram.canPost = true;
    // The last line tells the user to keep a separate bot because the app reads the bot's updates
    // itself to find the channel; if another program takes them, the channel has to be typed in.
    telegram.setupRu = lines({
        "1. В Telegram откройте @BotFather, команда /newbot — заведите бота для канала и скопируйте его токен.",
        "2. Вставьте токен сюда — Clipforge покажет бота.",
        "3. «Добавить бота в канал» откроет Telegram: выберите канал — бот станет в нём администратором с правом публиковать.",
        "4. Clipforge сам увидит канал и проверит права — выберите его в списке.",
        "Свой сервер не нужен: приложение спрашивает Telegram напрямую. Бота лучше завести отдельного — если его уже слушает другая программа, канал придётся вписать вручную.",
    });
    telegram.setupEn = lines({
        "1. In Telegram open @BotFather, command /newbot — create a bot for the channel and copy its token.",
        "2. Paste the token here — Clipforge shows the bot.",
        "3. “Add the bot to a channel” opens Telegram: pick the channel — the bot becomes its admin allowed to post.",
        "4. Clipforge sees the channel by itself and checks the rights — pick it in the list.",
        "No server of ours is needed: the app asks Telegram directly. Better use a separate bot — if another program already listens to it, enter the channel by hand.",
    });
    // Two limits with different outcomes: a text over 1024 characters is split off into a second
    // message, while a file over 50 MB is not sent at all unless compression is on.
    telegram.limitsRu = text("Подпись к ролику до 1024 знаков (длинный пост уходит вторым сообщением); файл через бота — до 50 МБ: больший бот не отправит, если не включить «Ужимать до 50 МБ».");
    telegram.limitsEn = text("The caption is up to 1024 characters (a long post goes as a second message); a bot sends files up to 50 MB: a larger one is not sent unless “Compress to 50 MB” is on.");
    t << telegram;

    PublishPlatform max;
    // The same text that MaxPublisher::platform() returns; the two must stay equal for a lookup by
    // the publisher's platform name to find this row.
    max.key = QStringLiteral("max");
    max.canPost = true;
    max.setupRu = lines({
        "1. На платформе MAX для партнёров (" CF_MAX_PARTNER_HOST ") заведите бота и скопируйте его токен.",
        "2. Вставьте токен сюда — Clipforge покажет бота.",
        "3. В MAX откройте канал → Администраторы → Добавить: найдите бота и дайте ему право писать.",
        "4. Clipforge сам увидит канал — выберите его в списке.",
    });
    max.setupEn = lines({
        "1. On the MAX partner platform (" CF_MAX_PARTNER_HOST ") create a bot and copy its token.",
        "2. Paste the token here — Clipforge shows the bot.",
        "3. In MAX open the channel → Admins → Add: find the bot and allow it to write.",
        "4. Clipforge sees the channel by itself — pick it in the list.",
    });
    // The 4000 here repeats the limit that MaxPublisher::publish passes to postText; change both
    // together, or the user is told a length other than the one the post is cut to.
    max.limitsRu = text("Текст сообщения до 4000 знаков; предела на размер ролика в API MAX не заявлено.");
    max.limitsEn = text("The message text is up to 4000 characters; the MAX API states no video size limit.");
    t << max;

    PublishPlatform x;
    x.key = QStringLiteral("x");
    x.canPost = true;
    // Step 2 speaks of "the address below", which is not part of this text, so the callback
    // address has to be shown beneath it. The TikTok steps rely on the same thing.
    x.setupRu = lines({
        "1. В консоли разработчика X заведите приложение, тип «Native App», права Read and write.",
        "2. Callback URI — адрес, указанный ниже.",
        "3. Client ID вставьте сюда.",
        "4. «Подключить» — вход в X в браузере.",
        "Доступ к API X платный: запросы оплачиваются из баланса вашего приложения.",
    });
    x.setupEn = lines({
        "1. In the X developer console create an app, type “Native App”, Read and write.",
        "2. Callback URI — the address below.",
        "3. Paste the Client ID here.",
        "4. “Connect” — sign in to X in the browser.",
        "The X API is paid: requests are billed to your app’s balance.",
    });
    x.limitsRu = text("Пост до 280 знаков.");
    x.limitsEn = text("A post is up to 280 characters.");
    t << x;

    PublishPlatform tiktok;
    tiktok.key = QStringLiteral("tiktok");
    // True although the videos arrive as drafts: the flag covers delivery by the app, and the user
    // still finishes the post in TikTok, as the last line of the setup says.
    tiktok.canPost = true;
    tiktok.setupRu = lines({
        "1. На " CF_TIKTOK_DEV_HOST " заведите приложение, платформа Desktop, добавьте Login Kit и Content Posting API (доступ video.upload).",
        "2. Redirect URI — адрес, указанный ниже.",
        "3. Пока приложение в режиме песочницы, добавьте свой аккаунт TikTok в тестовые (Sandbox → Target users).",
        "4. Client key и Client secret вставьте сюда, «Подключить» — вход в TikTok в браузере.",
        "Ролики приходят в ЧЕРНОВИКИ: TikTok пришлёт уведомление в приложение, там вставьте подпись и опубликуйте. Публиковать сразу TikTok разрешает только проверенным им приложениям.",
    });
    tiktok.setupEn = lines({
        "1. At " CF_TIKTOK_DEV_HOST " create an app, Desktop platform, add Login Kit and the Content Posting API (video.upload).",
        "2. Redirect URI — the address below.",
        "3. While the app is in sandbox, add your TikTok account as a target user (Sandbox → Target users).",
        "4. Paste the Client key and Client secret here, “Connect” — sign in to TikTok in the browser.",
        "Videos arrive as DRAFTS: TikTok sends a notification to the app, paste the caption there and post. Direct posting is allowed only for apps TikTok has reviewed.",
    });
    // The limit of 5 counts drafts over 24 hours, not posts, in line with the draft delivery
    // described in the setup.
    tiktok.limitsRu = text("Не больше 5 черновиков за сутки; ролик до 10 минут и 4 ГБ.");
    tiktok.limitsEn = text("At most 5 drafts in 24 hours; a video up to 10 minutes and 4 GB.");
    t << tiktok;

    return t;
}

} // namespace

// The language is chosen at each call and not when the table is built, so the one-time table does
// not tie the texts to the language of the first use.
QString PublishPlatform::setup() const { return l10n::tr(setupRu, setupEn); }
QString PublishPlatform::limits() const { return l10n::tr(limitsRu, limitsEn); }
QString PublishPlatform::manualWhy() const { return l10n::tr(manualWhyRu, manualWhyEn); }

const QList<PublishPlatform>& publishPlatforms()
{
    // Initialised once, even if several threads arrive together, and never changed afterwards.
    // References to the list and pointers to its rows therefore stay valid for the rest of the
    // run.
    static const QList<PublishPlatform> table = makeTable();
    return table;
}

// Finds a row by exact, case-sensitive key: "max" matches, "MAX" does not. The result points into
// the shared table, so the caller must not delete it, and must test it for null, which is the
// answer to an unknown or empty key.
const PublishPlatform* publishPlatform(const QString& key)
{
    // A plain scan is enough for nine rows. The loop variable has to be a reference, since the
    // address of a copy would dangle after the return.
    for (const PublishPlatform& row : publishPlatforms())
        if (row.key == key)
            return &row;
    return nullptr;
}

} // namespace publish
