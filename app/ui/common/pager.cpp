/*
 * Shows a range of a list with buttons to step by one page, and holds no rows itself. A click just
 * emits moved with the wanted start; the range changes when the owner answers with sync(), which
 * also renews icons and texts, so calling it after a language or theme switch brings them up to
 * date. perPage must be above zero, as sync() divides by it.
 */
#include "app/ui/common/pager.h"

#include "app/l10n/tr.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/widgets.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <algorithm>

namespace ui {

namespace {

QToolButton* pageButton(const QString& objectName, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(objectName);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

Pager::Pager(QString whatRu, QString whatEn, int perPage, QWidget* parent)
    : QWidget(parent), _whatRu(std::move(whatRu)), _whatEn(std::move(whatEn)), _perPage(perPage)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    _previous = pageButton(QStringLiteral("pagePrevious"), this);
    _label = new PlainLabel(this);
    _label->setProperty("role", "muted");
    setTextSize(_label, 12);
    _next = pageButton(QStringLiteral("pageNext"), this);
    row->addWidget(_previous);
    row->addWidget(_label);
    row->addWidget(_next);
    connect(_previous, &QToolButton::clicked, this, [this] { Q_EMIT moved(std::max(0, _first - _perPage)); });
    connect(_next, &QToolButton::clicked, this, [this] { Q_EMIT moved(_first + _perPage); });
    // Starts hidden until the owner reports more than one page.
    sync(0, 0);
}

void Pager::sync(int first, int total)
{
    _total = total;
    // The upper limit is the start of the last page. With 60 rows by 25, (60 - 1) / 25 * 25 is 50,
    // so a first of 75 is held to 50 and the label reads 51–60. Subtracting 1 keeps 50 rows from
    // getting an empty third page: 49 / 25 * 25 is 25.
    _first = total <= _perPage ? 0 : std::clamp(first, 0, (total - 1) / _perPage * _perPage);
    setVisible(total > _perPage);
    const int last = std::min(total, _first + _perPage);
    _label->setText(l10n::tr(QStringLiteral("%1 %2–%3 из %4"), QStringLiteral("%1 %2–%3 of %4"))
                        .arg(l10n::tr(_whatRu, _whatEn))
                        .arg(_first + 1)
                        .arg(last)
                        .arg(total));
    _previous->setIcon(materialIcon(QStringLiteral("chevron_left"), 16));
    _next->setIcon(materialIcon(QStringLiteral("chevron_right"), 16));
    const QString before = l10n::tr(QStringLiteral("Предыдущие: "), QStringLiteral("Previous: ")) + l10n::tr(_whatRu, _whatEn);
    const QString after = l10n::tr(QStringLiteral("Следующие: "), QStringLiteral("Next: ")) + l10n::tr(_whatRu, _whatEn);
    _previous->setToolTip(before);
    _previous->setAccessibleName(before);
    _next->setToolTip(after);
    _next->setAccessibleName(after);
    _previous->setEnabled(_first > 0);
    _next->setEnabled(last < total);
}

} // namespace ui
