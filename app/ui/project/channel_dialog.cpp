/*
 * Lets the user edit a private copy of a channel and hands that copy back when the dialog is
 * accepted. The platform box and the two time buttons write into `_channel` as they are used,
 * while the name and link stay in their fields until save() reads them. Texts are kept apart from
 * construction: widgets are made empty, and retranslate() fills them at the end of the constructor
 * and on a language change. showChannelDialog() is the way in for callers, a coroutine that gives
 * the channel or nothing.
 */
#include "app/ui/project/channel_dialog.h"
#include "app/ui/project/project_settings.h"

#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "app/models/platform_info.h"
#include "app/ui/common/action.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/pickers.h"
#include "app/ui/common/dialog_parts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace core;
using namespace models;

namespace ui {

ChannelDialog::ChannelDialog(std::optional<Channel> channel, QWidget* parent)
    : QDialog(parent), _editing(channel.has_value()), _channel(channel.value_or(Channel{}))
{
    // A channel being edited keeps its own platform, even one that platforms() does not list.
    if (!_editing)
        _channel.platform = QStringLiteral("youtube");
    QVBoxLayout* column = ui::dialogColumn(this, QStringLiteral("channelDialog"), {}, 420);

    _platform = new QComboBox(this);
    _platform->setObjectName(QStringLiteral("channelPlatform"));
    // Items get their key as data and no text yet: retranslate() looks the name up by key, so a
    // language switch rewrites texts without touching the selection.
    for (const PlatformInfo& p : platforms())
        _platform->addItem(QString(), p.id);
    // A stored key outside the table still shows, as itself.
    if (_platform->findData(_channel.platform) < 0)
        _platform->addItem(QString(), _channel.platform);
    _platform->setCurrentIndex(_platform->findData(_channel.platform));
    // `activated` fires on the user's choice and not on setCurrentIndex(), so selecting the stored
    // platform in code does not write back.
    connect(_platform, &QComboBox::activated, this,
            [this](int index) { _channel.platform = _platform->itemData(index).toString(); });
    _platformCaption = ui::addCaptioned(column, {}, _platform);

    _name = new QLineEdit(_channel.name, this);
    _name->setObjectName(QStringLiteral("channelName"));
    _nameCaption = ui::addCaptioned(column, {}, _name);

    _link = new QLineEdit(_channel.url, this);
    _link->setObjectName(QStringLiteral("channelLink"));
    _linkCaption = ui::addCaptioned(column, {}, _link);

    auto* times = new QHBoxLayout;
    times->setSpacing(10);
    _videoTime = new QPushButton(ui::materialIcon(QStringLiteral("ondemand_video"), 18), {}, this);
    _videoTime->setObjectName(QStringLiteral("channelVideoTime"));
    _shortTime = new QPushButton(ui::materialIcon(QStringLiteral("smartphone"), 18), {}, this);
    _shortTime->setObjectName(QStringLiteral("channelShortTime"));
    for (QPushButton* b : {_videoTime, _shortTime}) {
        b->setCursor(Qt::PointingHandCursor);
        times->addWidget(b, 1);
    }
    connect(_videoTime, &QPushButton::clicked, this,
            [this] { ui::runAction(this, pickTime(Time::video), QStringLiteral("channel: pick the video time")); });
    connect(_shortTime, &QPushButton::clicked, this,
            [this] { ui::runAction(this, pickTime(Time::shorts), QStringLiteral("channel: pick the shorts time")); });
    column->addLayout(times);

    _save = ui::addActions(this, column, {});
    connect(_save, &QPushButton::clicked, this, &ChannelDialog::save);
    // Runs after all widgets exist, since it sets a text on the captions, both time buttons and
    // Save.
    retranslate();
    _name->setFocus();
}

void ChannelDialog::retranslate()
{
    ui::retitleDialog(this, _editing ? l10n::tr(QStringLiteral("Канал"), QStringLiteral("Channel"))
                                     : l10n::tr(QStringLiteral("Добавить канал"), QStringLiteral("Add channel")));
    _platformCaption->setText(l10n::tr(QStringLiteral("Площадка"), QStringLiteral("Platform")));
    for (int i = 0; i < _platform->count(); ++i)
        _platform->setItemText(i, platformOf(_platform->itemData(i).toString()).name());
    _nameCaption->setText(l10n::tr(QStringLiteral("Название канала"), QStringLiteral("Channel name")));
    _linkCaption->setText(l10n::tr(QStringLiteral("Ссылка на канал"), QStringLiteral("Channel link")));
    _save->setText(l10n::tr(QStringLiteral("Сохранить"), QStringLiteral("Save")));
    sync();
}

void ChannelDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void ChannelDialog::sync()
{
    _videoTime->setText(l10n::tr(QStringLiteral("Видео: "), QStringLiteral("Video: ")) + _channel.videoTime);
    _shortTime->setText(l10n::tr(QStringLiteral("Шортсы: "), QStringLiteral("Shorts: ")) + _channel.shortTime);
}

QCoro::Task<void> ChannelDialog::pickTime(Time which)
{
    // The dialog can be destroyed while the picker is open, and `this` would then dangle when the
    // coroutine resumes.
    QPointer<ChannelDialog> self(this);
    const QString current = which == Time::video ? _channel.videoTime : _channel.shortTime;
    const std::optional<HourMinute> hm = parseHm(current);
    const QTime start = hm ? QTime(hm->hour, hm->minute) : QTime(18, 0);
    const std::optional<QTime> picked = co_await ui::pickTime(this, start);
    // `picked` lives in the coroutine's frame, so it can be read even if the dialog is gone;
    // members are touched after both tests pass.
    if (!picked || !self)
        co_return;
    // Two digits for each part, so five past nine is stored as "09:05".
    const QString text = picked->toString(QStringLiteral("HH:mm"));
    (which == Time::video ? _channel.videoTime : _channel.shortTime) = text;
    sync();
}

void ChannelDialog::save()
{
    const QString name = _name->text().trimmed();
    if (name.isEmpty())
        return;
    // An id is made once, for a new channel, and after the blank name check, so a refused save
    // makes none. An edited channel keeps the id it came with.
    if (!_editing)
        _channel.id = randomId(10);
    _channel.name = name;
    // The link is not checked and may be empty, unlike the name.
    _channel.url = _link->text().trimmed();
    accept();
}

QCoro::Task<std::optional<Channel>> showChannelDialog(QWidget* context, std::optional<Channel> channel)
{
    // The whole window becomes the parent, not the widget that asked; without a context the dialog
    // has none.
    auto* dialog = new ChannelDialog(std::move(channel), context ? context->window() : nullptr);
    Channel result;
    // The answer is copied out inside the callback, so the dialog is not read after the await.
    // `result` stays valid across the suspension because it is part of this coroutine's frame.
    const bool saved = co_await ui::runDialog(dialog, [&result, dialog] { result = dialog->channel(); });
    if (!saved)
        co_return std::nullopt;
    co_return result;
}

} // namespace ui
