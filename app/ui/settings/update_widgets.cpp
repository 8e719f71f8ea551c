/*
 * Shows the state of the update services in two places, a compact button for the top of the window
 * and a block for the settings page. Both keep no update state of their own: a change signal from
 * the checker or the updater calls sync(), which reads both services again and sets every text and
 * visibility from them. Clicks go the other way, starting the dialog coroutines, whose effects
 * return through the same signals. Download progress is a fraction from 0 to 1, and a negative
 * value is displayed as progress without a known amount.
 */
#include "app/ui/settings/update_widgets.h"

#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "app/services/update/self_update.h"
#include "app/services/update/update_checker.h"
#include "app/ui/common/action.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/palette.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/status_chip.h"
#include "app/ui/common/widgets.h"
#include "app/ui/settings/update_dialogs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

using namespace core;

namespace ui {

namespace {

// Covers just the two working phases. A failed update is not busy, so the offer can appear again
// and a new check is possible.
bool busy(const update::SelfUpdate& self)
{
    return self.phase() == update::UpdatePhase::downloading || self.phase() == update::UpdatePhase::unpacking;
}

// A green button with white text, the colour of update actions.
void makeGreen(QPushButton* button, bool compact)
{
    // The last marker is the hover colour, a slightly lighter green. The compact form has smaller
    // padding and a smaller corner radius, 14 px instead of 18, to suit the lower button.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; padding: %2; "
                                         "border-radius: %3px; } QPushButton:hover { background: %4; }")
                              .arg(green.name(), compact ? QStringLiteral("4px 12px") : QStringLiteral("8px 18px"),
                                   compact ? QStringLiteral("14") : QStringLiteral("18"), green.lighter(110).name()));
}

// Meant for the two busy phases: in any phase but unpacking it gives the download text, so callers
// test busy() first. Unpacking has no percentage.
QString progressText(const update::SelfUpdate& self)
{
    if (self.phase() == update::UpdatePhase::unpacking)
        return l10n::tr(QStringLiteral("Распаковываю…"), QStringLiteral("Unpacking…"));
    return downloadProgressText(self.progress());
}

// Works for any widget class with an accessible sync() method. The widget is the receiver, so Qt
// drops the connections when it is destroyed. Nothing is called at this point, which is why the
// constructors call sync() themselves afterwards to show the initial state.
template <typename W>
void followUpdates(W* widget, const UpdateServices& services)
{
    QObject::connect(&services.checker, &update::UpdateChecker::changed, widget, &W::sync);
    QObject::connect(&services.self, &update::SelfUpdate::changed, widget, &W::sync);
}

} // namespace

ProgressRing::ProgressRing(int size, QWidget* parent) : QWidget(parent), _size(size)
{
    setFixedSize(size, size);
}

// Values outside the range are limited, so the -0.5 or 1.2 of a caller draws an empty or a full
// ring. The call to update() only schedules the repaint.
void ProgressRing::setValue(double value)
{
    _value = std::clamp(value, 0.0, 1.0);
    update();
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = 2;
    // A pen is centred on its path, so the circle is moved inwards to keep the line inside the
    // widget. At a size of 18 the circle is 14 wide, from 2 to 16.
    const QRectF r = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // The track is the palette's text colour at 15 percent opacity, so it follows the colour
    // theme.
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.15);
    p.setPen(QPen(track, stroke));
    p.drawEllipse(r);
    p.setPen(QPen(palette().color(QPalette::Highlight), stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, with 0 at three o'clock and positive angles
    // running counter-clockwise. Starting at 90 * 16 puts the beginning at the top, and the minus
    // sign makes it fill clockwise: 0.25 gives a span of -1440, a quarter turn that ends at three
    // o'clock.
    p.drawArc(r, 90 * 16, -int(std::lround(_value * 360 * 16)));
}

// Rounds to the nearest percent instead of cutting off, so 0.424 gives 42 and 0.996 already gives
// 100 shortly before the end.
int wholePercent(double progress)
{
    return int(std::lround(progress * 100)); // halves away from zero
}

// A negative progress leaves the number out; 0.42 gives "Downloading the update… 42%".
QString downloadProgressText(double progress)
{
    const QString base = l10n::tr(QStringLiteral("Скачиваю обновление…"), QStringLiteral("Downloading the update…"));
    if (progress < 0)
        return base;
    return base + u' ' + QString::number(wholePercent(progress)) + u'%';
}

UpdateTopButton::UpdateTopButton(QWidget* parent, UpdateServices services)
    : QWidget(parent), _services(services)
{
    setObjectName(QStringLiteral("updateTopButton"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The ring, the spinner and the button share one place in the layout; sync() shows at most one
    // of them at a time.
    _ring = new ProgressRing(18, this);
    _spinner = new Spinner(18, 2, this);
    _button = new QPushButton(this);
    _button->setObjectName(QStringLiteral("updateButton"));
    makeGreen(_button, true);
    layout->addWidget(_ring);
    layout->addWidget(_spinner);
    layout->addWidget(_button);
    connect(_button, &QPushButton::clicked, this, [this] {
        // Decided at the moment of the click from the current state, not from the label, so a
        // version staged in the meantime leads straight to the restart question.
        const auto offered = _services.checker.offeredVersion();
        if (offered && _services.self.isReadyFor(*offered))
            runAction(this, showUpdateReadyDialog(this, _services), QStringLiteral("the ready update dialog"));
        else
            runAction(this, showUpdateDialog(this, _services), QStringLiteral("the update dialog"));
    });
    followUpdates(this, _services);
    sync();
}

// Work in progress takes precedence over an offer: the button comes back when the phase is no
// longer busy. With neither, the whole widget hides.
void UpdateTopButton::sync()
{
    const update::SelfUpdate& self = _services.self;
    const auto offered = _services.checker.offeredVersion();
    const bool inProgress = busy(self);
    // The ring needs an amount to draw, so it is used only for a download with known progress.
    // Unpacking and a download of unknown size get the spinner.
    const bool determinate = self.phase() == update::UpdatePhase::downloading && self.progress() >= 0;
    _ring->setVisible(inProgress && determinate);
    _spinner->setVisible(inProgress && !determinate);
    // Also called with a negative progress; setValue() turns that into 0, and the ring is hidden
    // in that case.
    _ring->setValue(self.progress());
    const QString tip = inProgress ? progressText(self) : QString();
    _ring->setToolTip(tip);
    _spinner->setToolTip(tip);
    const bool offer = !inProgress && offered.has_value();
    _button->setVisible(offer);
    if (offer) {
        // Readiness is asked for the version offered now, so an update staged for another version
        // does not change the button to "Update".
        const bool ready = self.isReadyFor(*offered);
        _button->setIcon(materialIcon(ready ? QStringLiteral("restart_alt") : QStringLiteral("system_update_alt"), 16,
                                      Qt::white));
        _button->setText(ready ? l10n::tr(QStringLiteral("Обновить"), QStringLiteral("Update"))
                               : l10n::tr(QStringLiteral("Новая версия "), QStringLiteral("New version ")) + *offered);
    }
    // Hiding this widget hides the children too, whatever their own flags say, so queries about
    // the children use isVisibleTo(this).
    setVisible(inProgress || offer);
}

void UpdateTopButton::changeEvent(QEvent* event)
{
    // The texts are built in sync() and not by Qt's translation, so they have to be rebuilt when
    // the language changes.
    if (event->type() == QEvent::LanguageChange)
        sync();
    QWidget::changeEvent(event);
}

// Returns the tooltip of whichever indicator is in use, and an empty string when no work is shown.
QString UpdateTopButton::progressTip() const
{
    return showsProgress() ? (_ring->isVisibleTo(this) ? _ring->toolTip() : _spinner->toolTip()) : QString();
}

bool UpdateTopButton::showsProgress() const
{
    // isVisibleTo(this) ignores whether the window itself is on screen, so the answer is right
    // before the first show as well; isVisible() would then be false.
    return _ring->isVisibleTo(this) || _spinner->isVisibleTo(this);
}

UpdateSettingsBlock::UpdateSettingsBlock(QWidget* parent, UpdateServices services)
    : QWidget(parent), _services(services)
{
    setObjectName(QStringLiteral("updateSettingsBlock"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    _title = new SectionTitle({}, nullptr, this);
    layout->addWidget(_title);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    _check = new QPushButton(this);
    _check->setObjectName(QStringLiteral("checkUpdatesButton"));
    // A child of the button placed by hand, outside any layout. It stands where the icon would be,
    // and sync() removes the icon during a check so that the two do not overlap.
    _checkSpinner = new Spinner(14, 1.8, _check);
    _checkSpinner->move(14, 11);
    _offer = new QPushButton(this);
    _offer->setObjectName(QStringLiteral("offerButton"));
    makeGreen(_offer, false);
    _latest = new ui::PlainLabel(this);
    _latest->setObjectName(QStringLiteral("latestLine"));
    _latest->setProperty("role", "muted");
    row->addWidget(_check);
    row->addWidget(_offer);
    row->addWidget(_latest);
    row->addStretch(1);
    layout->addLayout(row);

    _progressLine = new ui::PlainLabel(this);
    _progressLine->setObjectName(QStringLiteral("progressLine"));
    _progressLine->setProperty("role", "muted");
    _bar = new QProgressBar(this);
    _bar->setFixedWidth(360);
    _bar->setTextVisible(false);
    _failure = new ui::PlainLabel(this);
    _failure->setObjectName(QStringLiteral("failureLine"));
    _failure->setWordWrap(true);
    _failure->setStyleSheet(QStringLiteral("color: %1;").arg(red.name()));
    layout->addWidget(_progressLine);
    layout->addWidget(_bar);
    layout->addWidget(_failure);

    connect(_check, &QPushButton::clicked, this,
            [this] { runAction(this, checkUpdatesNow(this, _services), QStringLiteral("the update check")); });
    connect(_offer, &QPushButton::clicked, this,
            [this] { runAction(this, showUpdateDialog(this, _services), QStringLiteral("the update dialog")); });
    followUpdates(this, _services);
    sync();
}

// Each part is set from the current state on every call, so it can run at any time and in any
// order of signals.
void UpdateSettingsBlock::sync()
{
    const update::UpdateChecker& checker = _services.checker;
    const update::SelfUpdate& self = _services.self;
    const bool inProgress = busy(self);
    const auto offered = checker.offeredVersion();

    _title->setText(l10n::tr(QStringLiteral("Обновления"), QStringLiteral("Updates")));
    _check->setText(checker.checking() ? l10n::tr(QStringLiteral("Проверяю…"), QStringLiteral("Checking…"))
                                       : l10n::tr(QStringLiteral("Проверить обновления"), QStringLiteral("Check for updates")));
    _check->setIcon(checker.checking() ? QIcon() : materialIcon(QStringLiteral("refresh"), 18));
    _checkSpinner->setVisible(checker.checking());
    // Disabled during a check, so a second one cannot be started from here, and also while an
    // update is downloading or unpacking.
    _check->setEnabled(!checker.checking() && !inProgress);

    _offer->setVisible(offered && !inProgress);
    // The text and icon are refreshed even while the button is hidden by work in progress, so they
    // are current when it reappears.
    if (offered) {
        const bool ready = self.isReadyFor(*offered);
        _offer->setIcon(materialIcon(ready ? QStringLiteral("restart_alt") : QStringLiteral("system_update_alt"), 18,
                                     Qt::white));
        _offer->setText(ready ? l10n::tr(QStringLiteral("Обновить и перезапустить"), QStringLiteral("Update and restart"))
                              : l10n::tr(QStringLiteral("Вышла новая версия "), QStringLiteral("A new version ")) + *offered
                                    + l10n::tr(QString(), QStringLiteral(" is out")));
    }
    const auto last = checker.lastCheck();
    // Claiming the latest version takes a completed check on record, no offer and no check under
    // way; before the first check the line stays hidden.
    const bool latest = !offered && last && !checker.checking();
    _latest->setVisible(latest);
    if (latest) {
        _latest->setText(l10n::tr(QStringLiteral("У вас последняя версия"), QStringLiteral("You have the latest version"))
                         + QStringLiteral(" · ") + l10n::tr(QStringLiteral("Проверено "), QStringLiteral("Checked at "))
                         + twoDigits(last->time().hour()) + u':' + twoDigits(last->time().minute()));
    }

    _progressLine->setVisible(inProgress);
    _bar->setVisible(inProgress);
    if (inProgress) {
        _progressLine->setText(progressText(self));
        const bool determinate = self.phase() == update::UpdatePhase::downloading && self.progress() >= 0;
        // A range from 0 to 0 switches QProgressBar to its moving busy display, used when the
        // amount is unknown. Otherwise 1000 steps make the bar move more smoothly than whole
        // percents: 0.4237 sets it to 424.
        _bar->setRange(0, determinate ? 1000 : 0);
        if (determinate)
            _bar->setValue(int(std::lround(self.progress() * 1000)));
    }

    // Needs both the failed phase and a code to explain, so the line goes away as soon as the
    // updater enters another phase, for example when a new download starts.
    const bool failed = self.phase() == update::UpdatePhase::failed && !self.error().isEmpty();
    _failure->setVisible(failed);
    if (failed)
        _failure->setText(l10n::tr(QStringLiteral("Обновиться не вышло: "), QStringLiteral("The update failed: "))
                          + updateErrorText(self.error()));
}

} // namespace ui
