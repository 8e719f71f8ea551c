#include "app/ui/project/set_card.h"

#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "app/models/video_lang.h"
#include "app/services/promo/sets/set_queue.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/poster.h"
#include "app/ui/common/status_chip.h"
#include "app/ui/common/widgets.h"
#include "app/ui/common/elided_label.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

using namespace core;
using namespace models;
using namespace promo;

namespace ui {

namespace {

QString statusLabelOf(const SetQueue& queue, const SetJob* job, SetStatus status)
{
    if (!job)
        return {};
    if (status == SetStatus::queued) {
        if (queue.paused())
            return l10n::tr(QStringLiteral("В очереди · стоит"), QStringLiteral("Queued · paused"));
        const QString n = QString::number(queue.positionOf(*job));
        return l10n::tr(QStringLiteral("В очереди · ") + n + QStringLiteral("-й"), QStringLiteral("Queued · #") + n);
    }
    if (status == SetStatus::running && job->started)
        return l10n::tr(QStringLiteral("Делается с "), QStringLiteral("Running since ")) + timeOfDayText(job->started->toLocalTime());
    return {};
}

// The first main video's poster; without a main video the first video's.
QString posterOf(const QList<SetVideo>& videos)
{
    for (const SetVideo& v : videos)
        if (v.kind == VideoKind::main)
            return v.poster;
    return videos.isEmpty() ? QString() : videos.first().poster;
}

} // namespace

SetCardData setCardData(const QString& project, const VideoSet& set, const QList<SetVideo>& videos,
                        const SetQueue& queue, const QString& templateName, bool selected)
{
    const auto job = queue.jobFor(project, set.id);
    SetCardData d;
    d.setId = set.id;
    d.title = set.title.isEmpty() ? templateName : set.title;
    d.info = langOf(set.lang).nativeName + QStringLiteral(" · ") + dayMonthText(set.created.toLocalTime()) + QStringLiteral(" · ")
             + templateName;
    d.status = queue.statusOf(project, set);
    d.label = statusLabelOf(queue, job.get(), d.status);
    for (const SetVideo& v : videos) {
        d.hasMain = d.hasMain || v.kind == VideoKind::main;
        d.shorts += v.kind == VideoKind::short_ ? 1 : 0;
    }
    if (d.status == SetStatus::running && job && !job->log.isEmpty())
        d.progress = job->log.last();
    d.poster = ui::posterOfSet(posterOf(videos), set.dir);
    d.selected = selected;
    return d;
}

SetCard::SetCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("setCard"));
    setCursor(Qt::PointingHandCursor);
    ui::setPressable(this, [this] { Q_EMIT tapped(_data.setId); });
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(10);
    _poster = new ui::PosterBox(this);
    row->addWidget(_poster, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    _title = new ElidedLabel(this, 2);
    _title->setObjectName(QStringLiteral("setTitle"));
    ui::setTextSize(_title, 13, QFont::DemiBold);
    _info = new ElidedLabel(this, 1, ElidedLabel::Tone::muted);
    _info->setObjectName(QStringLiteral("setInfo"));
    ui::setTextSize(_info, 11.5);
    auto* status = new QHBoxLayout;
    status->setSpacing(4);
    _chip = new ui::StatusChip(this);
    _video = ui::iconLabel(QStringLiteral("movie"), 14, this);
    _video->setObjectName(QStringLiteral("videoMark"));
    _video->setProperty("role", "muted");
    _phone = ui::iconLabel(QStringLiteral("stay_current_portrait"), 14, this);
    _phone->setObjectName(QStringLiteral("shortsMark"));
    _phone->setProperty("role", "muted");
    _shorts = new QLabel(this);
    _shorts->setObjectName(QStringLiteral("shortsCount"));
    _shorts->setProperty("role", "muted");
    ui::setTextSize(_shorts, 11.5);
    status->addWidget(_chip);
    status->addStretch(1);
    status->addWidget(_video);
    status->addSpacing(4);
    status->addWidget(_phone);
    status->addWidget(_shorts);
    _progress = new ElidedLabel(this, 1, ElidedLabel::Tone::faint);
    _progress->setObjectName(QStringLiteral("progressLine"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    _progress->setFont(mono);
    column->addWidget(_title);
    column->addWidget(_info);
    column->addLayout(status);
    column->addWidget(_progress);
    row->addLayout(column, 1);
}

void SetCard::sync(const SetCardData& d)
{
    _data = d;
    _poster->sync(d.poster, false, 84);
    _title->setText(d.title);
    _info->setText(d.info);
    setAccessibleName(d.title + QStringLiteral(", ") + d.info);
    _chip->sync(d.status, d.label);
    _video->setVisible(d.hasMain);
    _video->setAccessibleName(l10n::tr(QStringLiteral("Ролик готов"), QStringLiteral("Video ready")));
    _phone->setAccessibleName(l10n::tr(QStringLiteral("Шортсы"), QStringLiteral("Shorts")));
    _phone->setVisible(d.shorts > 0);
    _shorts->setVisible(d.shorts > 0);
    _shorts->setText(QString::number(d.shorts));
    _progress->setVisible(!d.progress.isEmpty());
    _progress->setText(d.progress);
    update();
}

void SetCard::paintEvent(QPaintEvent*)
{
    if (!_data.selected)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(currentTheme().cs.primary, 0.10));
    p.drawRoundedRect(rect(), 10, 10);
}

void SetCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped(_data.setId);
}

} // namespace ui
