/*
 * Builds the About part of the settings: the program's name, version and package, the update
 * block, a description and a list of link rows. The constructor lays out the widgets with mostly
 * empty texts and ends with sync(), which fills them and can be called again after a change of
 * language or theme. sync() makes the link rows anew only when the links or the brightness differ
 * from those last shown. A click on a row goes to open(), which hands the address to the opener
 * given to the constructor or to the system, and copies the mail address when no mail program
 * opens.
 */
#include "app/ui/settings/about_section.h"

#include "app/core/platform/system_open.h"
#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/services/update/app_version.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/snack_bar.h"
#include "app/ui/common/ui_log.h"
#include "app/ui/common/widgets.h"
#include "app/ui/settings/update_widgets.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

using namespace core;

namespace ui {

namespace {

// The host comes without a scheme and the path with its leading slash; they are joined as they
// stand.
QUrl siteUrl(const QString& host, const QString& path)
{
    return QUrl(QStringLiteral("https://") + host + path);
}

// A compact row: the icon, the title over the label, an open-in-new mark at the end.
QPushButton* linkRow(const AboutLink& link, QWidget* parent)
{
    // The colour is read once, while the row is built, so a row does not follow a change of theme;
    // sync() replaces it instead.
    const ThemeX t = ThemeX::current();
    auto* row = new QPushButton(parent);
    row->setObjectName(QStringLiteral("aboutLink_") + link.kind);
    row->setProperty("role", "text");
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(QStringLiteral("QPushButton { border-radius: 8px; padding: 0; text-align: left; }"));
    auto* layout = new QHBoxLayout(row);
    // The button has no text of its own, so its own size hint knows nothing of the labels inside.
    // This makes the layout's minimum the least size of the button, and the two lines are not cut.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(14);
    auto* icon = ui::iconLabel(link.icon, 20, row);
    icon->setStyleSheet(QStringLiteral("color: %1;").arg(t.cs.primary.name()));
    layout->addWidget(icon);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    auto* title = new ui::PlainLabel(aboutLinkTitle(link.kind), row);
    // For the same reason a screen reader would find no name on the button; the title and label
    // are given to it here.
    row->setAccessibleName(title->text());
    row->setAccessibleDescription(link.label);
    auto* label = new ui::PlainLabel(link.label, row);
    label->setObjectName(QStringLiteral("aboutLinkLabel"));
    label->setProperty("role", "muted");
    ui::setTextSize(label, 12);
    column->addWidget(title);
    column->addWidget(label);
    layout->addLayout(column, 1);
    auto* mark = ui::iconLabel(QStringLiteral("open_in_new"), 18, row);
    mark->setProperty("role", "faint");
    layout->addWidget(mark);
    // The labels cover most of the row. Letting the mouse through them makes presses, hover and
    // the hand cursor belong to the button.
    for (QWidget* w : {static_cast<QWidget*>(icon), static_cast<QWidget*>(title), static_cast<QWidget*>(label),
                       static_cast<QWidget*>(mark)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

} // namespace

QList<AboutLink> aboutLinks(bool ru, const QString& version)
{
    const QString site = QStringLiteral(CF_PRODUCT_SITE);
    const QString maker = QStringLiteral(CF_MAKER_SITE);
    const QString mail = QStringLiteral(CF_FEEDBACK_EMAIL);
    const QString home = ru ? QStringLiteral("/") : QStringLiteral("/en");
    const QString terms = ru ? QStringLiteral("/terms") : QStringLiteral("/en/terms");
    // Percent-encoded as a URI component: what encodeURIComponent leaves, stays.
    const QByteArray subject = QUrl::toPercentEncoding((QStringLiteral("Clipforge ") + version).trimmed(), "!'()*");
    QUrl mailto(QStringLiteral("mailto:") + mail);
    // The subject is already encoded, so it is passed in strict mode, which takes the percent
    // signs as they are. It is plain ASCII by now, so fromLatin1() loses nothing.
    mailto.setQuery(QStringLiteral("subject=") + QString::fromLatin1(subject), QUrl::StrictMode);
    // The order here is the order of the rows. The last field is what the user reads: for the
    // English terms the link leads to https, the host and /en/terms, and the label is the same
    // without the scheme.
    return {
        {QStringLiteral("site"), QStringLiteral("public"), siteUrl(site, home), site},
        {QStringLiteral("all"), QStringLiteral("apps"), siteUrl(maker, home), maker},
        {QStringLiteral("terms"), QStringLiteral("description"), siteUrl(site, terms), site + terms},
        {QStringLiteral("mail"), QStringLiteral("mail"), mailto, mail},
    };
}

QString aboutLinkTitle(const QString& kind)
{
    if (kind == u"site")
        return l10n::tr(QStringLiteral("Сайт Clipforge"), QStringLiteral("Clipforge website"));
    if (kind == u"all")
        return l10n::tr(QStringLiteral("Все продукты Norvik"), QStringLiteral("All Norvik products"));
    if (kind == u"terms")
        return l10n::tr(QStringLiteral("Пользовательское соглашение"), QStringLiteral("Terms of use"));
    // Reached by "mail", and by a kind that none of the tests above knows.
    return l10n::tr(QStringLiteral("Обратная связь"), QStringLiteral("Feedback"));
}

bool openWithSystem(const QUrl& url)
{
    // The opener by its full path, in a folder of its own (platform::openUrlInBrowser).
    return platform::openUrlInBrowser(url.toString(QUrl::FullyEncoded));
}

QString packageName()
{
    const QString name = QGuiApplication::desktopFileName();
    // The application's desktop file name wins; the fixed one is used only where none has been
    // set.
    return name.isEmpty() ? QStringLiteral("org.xnorvik.clipforge") : name;
}

// An empty opener is replaced by openWithSystem(), so _openLink can be called without a check. In
// the initialiser `open` is the parameter, which hides the method of that name.
AboutSection::AboutSection(LinkOpener open, ui::UpdateServices updates, QWidget* parent)
    : QWidget(parent), _openLink(open ? std::move(open) : LinkOpener(&openWithSystem))
{
    setObjectName(QStringLiteral("aboutSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* icon = new ui::PlainLabel(this);
    icon->setPixmap(QIcon(QStringLiteral(":/assets/icon/icon.png")).pixmap(56, 56));
    icon->setFixedSize(56, 56);
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* name = new ui::PlainLabel(QStringLiteral("Clipforge"), this);
    ui::setTextSize(name, 20, QFont::Bold);
    _version = new ui::PlainLabel(this);
    _version->setObjectName(QStringLiteral("aboutVersion"));
    _version->setProperty("role", "muted");
    _package = new ui::PlainLabel(this);
    _package->setObjectName(QStringLiteral("aboutPackage"));
    _package->setProperty("role", "faint");
    ui::setTextSize(_package, 12);
    lines->addWidget(name);
    lines->addWidget(_version);
    lines->addWidget(_package);
    header->addLayout(lines, 1);
    layout->addLayout(header);
    layout->addSpacing(8);

    _updates = new ui::UpdateSettingsBlock(this, updates);
    layout->addWidget(_updates);
    layout->addSpacing(8);
    _description = new ui::PlainLabel(this);
    _description->setObjectName(QStringLiteral("aboutDescription"));
    _description->setWordWrap(true);
    _description->setTextFormat(Qt::RichText); // escaped: fixed markup around an escaped text
    layout->addWidget(_description);
    _linksTitle = new ui::SectionTitle(QString(), nullptr, this);
    layout->addWidget(_linksTitle);
    _links = new QVBoxLayout;
    _links->setSpacing(2);
    layout->addLayout(_links);
    layout->addStretch(1);
    // Comes last because it writes to the labels, the update block and the link layout made above.
    sync();
}

void AboutSection::sync()
{
    // Both parts go into one arg() call, which fills them in a single pass, so a percent sign
    // inside the version could not be taken for a placeholder.
    const update::VersionParts running = update::splitVersion(update::versionText());
    _version->setText(l10n::tr(QStringLiteral("Версия %1 (сборка %2)"), QStringLiteral("Version %1 (build %2)"))
                          .arg(running.version, running.build));
    _package->setText(packageName());
    _updates->sync();
    const QString text = l10n::tr(
        QStringLiteral("Clipforge делает промо-ролики и шортсы к вашим продуктам руками ИИ-агента: агент изучает "
                       "проект, снимает экран, монтирует ролик, пишет описания и предлагает расписание. Всё делается "
                       "на этом компьютере; Яндекс Диск — по желанию, чтобы смотреть и отправлять ролики с телефона."),
        QStringLiteral("Clipforge makes promo videos and shorts for your products with an AI agent: the agent studies "
                       "the project, records the screen, edits the video, writes descriptions and proposes a "
                       "schedule. Everything runs on this computer; Yandex Disk is optional — to watch and share "
                       "videos from your phone."));
    // The label shows rich text, so the words are escaped before they go into the markup. The
    // percent sign of the line height has no digit after it and is left alone by arg().
    _description->setText(QStringLiteral("<div style=\"line-height: 140%;\">%1</div>").arg(text.toHtmlEscaped()));
    _linksTitle->setText(l10n::tr(QStringLiteral("Ссылки"), QStringLiteral("Links")));

    const QList<AboutLink> links = aboutLinks(l10n::uiRu(), running.version);
    const Brightness brightness = currentTheme().brightness;
    // Nothing is rebuilt when the same links are already up in the same brightness. The addresses
    // differ between the languages, so a switch of language changes the list and the rows get
    // their new titles. The count catches a layout that does not hold the rows it should.
    if (links == _shown && brightness == _shownBrightness && _links->count() == links.size())
        return;
    _shown = links;
    _shownBrightness = brightness; // the icons are drawn in the theme's primary colour
    // takeAt() gives back the layout item but does not delete the widget in it, so both are dealt
    // with here; it returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = _links->takeAt(0)) {
        // deleteLater() acts only when control is back in the event loop. Until then the old row
        // would still be drawn under the new ones, so it is hidden at once.
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    for (const AboutLink& link : links) {
        QPushButton* row = linkRow(link, this);
        // The link is captured by value, since the list it comes from is gone when sync() returns.
        connect(row, &QPushButton::clicked, this, [this, link] { open(link); });
        _links->addWidget(row);
    }
}

void AboutSection::open(const AboutLink& link)
{
    // Stays false when the opener throws, so an exception and a plain refusal are treated alike
    // below.
    bool opened = false;
    try {
        opened = _openLink(link.uri);
    } catch (const std::exception& e) {
        qCWarning(lcUi) << "opening" << link.uri.toString() << "failed:" << e.what();
    }
    // Only mail has a fallback; a web page that did not open ends here without a message.
    if (opened || link.uri.scheme() != u"mailto")
        return;
    // The label is the bare address, without the scheme and the subject, so it can be pasted
    // straight into a mail form.
    QGuiApplication::clipboard()->setText(link.label);
    ui::snack(this, l10n::tr(QStringLiteral("Почтовая программа не открылась — адрес скопирован: "),
                             QStringLiteral("No mail app opened — the address is copied: "))
                        + link.label);
}

} // namespace ui
