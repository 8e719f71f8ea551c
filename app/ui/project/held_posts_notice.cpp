/*
 * Shows how many planned posts of one folder wait for permission, grouped by channel, with a
 * button that grants it. Store, record and connection changes all lead to sync(), which recomputes
 * the list from scratch and hides or shows the frame. The button starts allow(), which hands that
 * same list to the record; the record's change signal then brings sync() round again. Widgets are
 * built only when first needed, so _allow being null also means that nothing is built yet.
 */
#include "app/ui/project/held_posts_notice.h"

#include "app/core/detached.h"
#include "app/core/theme.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/publish/publish_connections.h"
#include "app/services/publish/queue/held_posts.h"
#include "app/services/publish/queue/publish_queue.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/first_frame_wait.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/ui_log.h"
#include "app/ui/common/widgets.h"

#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace models;

namespace ui {

// Starts hidden and leaves the rest to attach(), run through the first frame wait; until then
// sync() returns at once.
HeldPostsNotice::HeldPostsNotice(QString folder, QWidget* parent, HeldPostsNoticeOptions options)
    : QFrame(parent), _folder(std::move(folder)), _options(options)
{
    setObjectName(QStringLiteral("heldPostsNotice"));
    hide();
    ui::FirstFrameWait::instance().run(this, [this] { attach(); });
}

// Must run only once, since a widget takes one layout; callers test _allow first. The labels and
// button get no text here, so sync() has to follow.
void HeldPostsNotice::build()
{
    setStyleSheet(QStringLiteral("QFrame#heldPostsNotice { background: %1; border-radius: 10px; }")
                      .arg(core::withOpacity(amber, 0.12).name(QColor::HexArgb)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 8, 6);
    layout->setSpacing(4);
    _title = new PlainLabel(this);
    _title->setObjectName(QStringLiteral("heldPostsTitle"));
    _title->setWordWrap(true);
    setTextSize(_title, 12.5, QFont::DemiBold);
    _text = new PlainLabel(this);
    _text->setObjectName(QStringLiteral("heldPostsText"));
    _text->setWordWrap(true);
    _text->setProperty("role", "muted");
    setTextSize(_text, 12);
    _allow = new QPushButton(this);
    _allow->setObjectName(QStringLiteral("allowHeldPosts"));
    _allow->setProperty("role", "text");
    layout->addWidget(_title);
    layout->addWidget(_text);
    layout->addWidget(_allow, 0, Qt::AlignRight);
    ui::keepTabPlace(_allow, this);
    // Nothing awaits the detached task, so allow() itself has to cope with the notice going away.
    connect(_allow, &QPushButton::clicked, this, [this] { core::startDetached(allow(), QStringLiteral("allowing posts")); });
}

QPushButton* HeldPostsNotice::allowButton()
{
    if (!_allow) {
        build();
        sync();
    }
    return _allow;
}

void HeldPostsNotice::attach()
{
    _attached = true;
    // Defaults are filled in here, not in the constructor, so the program-wide objects are not
    // touched before this point. Pointers passed in the options are kept.
    if (!_options.held)
        _options.held = &publish::HeldPosts::instance();
    if (!_options.queue)
        _options.queue = &publish::PublishQueue::instance();
    connect(&data::ProjectStore::of(_folder), &data::ProjectStore::changed, this, &HeldPostsNotice::sync);
    connect(_options.held, &publish::HeldPosts::changed, this, &HeldPostsNotice::sync);
    connect(&publish::PublishConnections::instance(), &publish::PublishConnections::changed, this,
            &HeldPostsNotice::sync);
    // Picks up the state that existed before the signals were connected.
    sync();
}

void HeldPostsNotice::sync()
{
    // The held and queue pointers may still be null before attach().
    if (!_attached)
        return;
    _shown.clear();
    QStringList labels; // the channels in the order their first post comes
    QHash<QString, int> perChannel;
    const QList<Placement> held = _options.held->held(_folder);
    if (!held.isEmpty()) {
        QHash<QString, Channel> channels;
        try {
            for (const Channel& c : data::ProjectStore::of(_folder).channels())
                channels.insert(c.id, c);
        } catch (const std::exception& e) {
            // With no channels read, every post below is skipped, so a failed read ends with an
            // empty list instead of an exception leaving a slot.
            qCWarning(lcUi) << "channels of" << _folder << "unreadable:" << e.what();
        }
        for (const Placement& p : held) {
            const auto channel = channels.constFind(p.channelId);
            if (channel == channels.constEnd() || !_options.queue->connected(*channel))
                continue; // posts nowhere by itself, held or not
            _shown << p;
            // Counting goes by label, not channel id: two channels with the same label, holding 2
            // and 1 posts, appear as one entry with 3.
            const QString label = channel->label();
            if (!perChannel.contains(label))
                labels << label;
            ++perChannel[label];
        }
    }
    if (_shown.isEmpty() && !_allow) {
        hide();
        return; // nothing to say yet: its contents are made when it first has posts
    }
    if (!_allow)
        build();
    // Once built, an empty list also gets here: the frame is hidden and its texts are set for zero
    // posts.
    ui::setShown(this, !_shown.isEmpty());
    const int n = int(_shown.size());
    _title->setText(l10n::tr(QStringLiteral("Эта папка пришла с запланированными публикациями в ваших каналах: %1"),
                             n == 1 ? QStringLiteral("This folder came with %1 planned post on your channels")
                                    : QStringLiteral("This folder came with %1 planned posts on your channels"))
                        .arg(n));
    QStringList channelParts;
    // Labels A and B with 2 and 1 posts give "A (2), B (1)". Passing both values in one arg() call
    // keeps a "%2" inside a label from being replaced.
    for (const QString& label : labels)
        channelParts << QStringLiteral("%1 (%2)").arg(label, QString::number(perChannel.value(label)));
    _text->setText(l10n::tr(QStringLiteral("Clipforge не выложит их сам, пока вы не разрешите. Каналы: %1."),
                            QStringLiteral("Clipforge does not post them by itself until you allow it. Channels: %1."))
                       .arg(channelParts.join(QStringLiteral(", "))));
    _allow->setText(l10n::tr(QStringLiteral("Разрешить эти публикации"), QStringLiteral("Allow these posts")));
}

QCoro::Task<void> HeldPostsNotice::allow()
{
    // The notice can be destroyed while the question is open, so what is needed after the wait is
    // copied into locals first.
    const QPointer<HeldPostsNotice> self(this);
    const QList<Placement> allowed = _shown; // allow() notifies, and sync() changes the list
    const QString folder = _folder;
    publish::HeldPosts* held = _options.held;
    // Posts this machine already sent go out again only when the user says so.
    const qsizetype sent = _options.queue->sentBefore(folder, allowed).size();
    // With 3 posts shown and 1 already sent, the text says 1 of 3; agreeing allows all 3, not just
    // the unsent ones.
    if (sent > 0) {
        const QString text =
            l10n::tr(QStringLiteral("Этот компьютер уже отправлял %1 из этих публикаций (%2). Если разрешить, они выйдут "
                                    "ещё раз. Сначала проверьте каналы."),
                     QStringLiteral("This computer already sent %1 of these posts (%2 in all). Allowed, they go out "
                                    "again. Check the channels first."))
                .arg(sent)
                .arg(allowed.size());
        const bool yes = co_await ui::confirm(this, l10n::tr(QStringLiteral("Разрешить снова?"), QStringLiteral("Allow again?")),
                                              text, l10n::tr(QStringLiteral("Разрешить"), QStringLiteral("Allow")), true,
                                              ui::EnterPresses::cancel);
        // Past this wait, self is tested before going on.
        if (!yes || !self)
            co_return;
    }
    // Allows the list as it stood at the click; posts that came in during the question stay held.
    held->allow(folder, allowed);
}

void HeldPostsNotice::changeEvent(QEvent* event)
{
    // sync() sets every text anew, which is enough to refresh the wording.
    if (_look.changed(event))
        sync();
    QFrame::changeEvent(event);
}

} // namespace ui
