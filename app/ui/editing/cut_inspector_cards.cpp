/*
 * Builds the inspector's cards and turns what the user does in them into changes of the recipe.
 * makeCutCard() picks the class by the item's kind, and sync() then fills the fields from the
 * recipe. A field's signal goes the other way, through the host's edit(), with a change that looks
 * its item up again by reference in the recipe it is given, so no card holds on to a recipe object
 * between syncs. Showing a value must not count as a user's change, so controls whose signals also
 * fire on a value set by code are blocked while sync() sets them.
 */
#include "app/ui/editing/cut_inspector_cards.h"

#include "app/core/theme.h"
#include "app/l10n/tr.h"
#include "app/services/promo/recipe/recipe.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/widgets.h"
#include "app/ui/editing/cut_inspector_fields.h"
#include "app/ui/editing/cut_preview.h"
#include "support/es_text.h"
#include "support/json.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace core;
using namespace promo;

namespace editing_detail {

namespace {

const QColor overRed(0xE5, 0x48, 0x4D);

// The lower bound wins when the bounds cross: clampTo(5, 0, -1) gives 0. std::clamp has no defined
// result for such bounds.
double clampTo(double v, double lo, double hi)
{
    return std::max(lo, std::min(v, hi));
}

QLabel* titleLabel(QWidget* parent)
{
    auto* l = new ui::PlainLabel(parent);
    ui::setTextSize(l, 12.5, QFont::DemiBold);
    // The ignored width lets a long label be narrower than its text instead of widening the card
    // beyond the column.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return l;
}

QToolButton* compactButton(QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIconSize(QSize(16, 16));
    return b;
}

} // namespace

// Several spellings share one display name, and a type not listed here is shown as the recipe
// writes it.
QString transitionName(const QString& type)
{
    if (type == u"fade" || type == u"dissolve" || type == u"crossfade")
        return l10n::tr(QStringLiteral("Растворение"), QStringLiteral("Dissolve"));
    if (type == u"slide" || type == u"push")
        return l10n::tr(QStringLiteral("Сдвиг"), QStringLiteral("Slide"));
    if (type == u"zoom")
        return l10n::tr(QStringLiteral("Наезд"), QStringLiteral("Zoom"));
    if (type == u"cut" || type == u"none")
        return l10n::tr(QStringLiteral("Склейка"), QStringLiteral("Cut"));
    if (type == u"wipe")
        return l10n::tr(QStringLiteral("Шторка"), QStringLiteral("Wipe"));
    if (type == u"blur")
        return l10n::tr(QStringLiteral("Размытие"), QStringLiteral("Blur"));
    return type;
}

// The key and the reference are read through this->item because the parameter of the same name has
// already been moved from. The member item must therefore be declared before both, as members are
// initialised in the order of their declaration.
CutCard::CutCard(CutInspectorHost& host, ui::CutSelection item, QWidget* parent)
    : QFrame(parent), host(host), item(std::move(item)), key(this->item.key()), ref(this->item.ref())
{
    setObjectName(QStringLiteral("cutCard"));
    column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(6);
}

void CutCard::setSelected(bool on)
{
    // The selection is passed to the built cards at every sync, so an unchanged state must not
    // cost a repaint.
    if (selected == on)
        return;
    selected = on;
    update();
}

void CutCard::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ThemeX x = ThemeX::current();
    p.setPen(QPen(selected ? x.cs.primary : withOpacity(x.cs.outline, 0.6), 1));
    p.setBrush(selected ? withOpacity(x.cs.primary, 0.06) : QColor(Qt::transparent));
    // A pen one pixel wide is centred on its path; moving the path in by half a pixel keeps the
    // whole border inside the card and on the pixel grid.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void CutCard::mousePressEvent(QMouseEvent* e)
{
    // The tap is empty for a card that has nothing to select by a click, such as a text without
    // timing, so it is tested before the call.
    if (tap && e->button() == Qt::LeftButton)
        tap();
    QFrame::mousePressEvent(e);
}

QLabel* CutCard::titleRow(QWidget* trailing)
{
    auto* row = new QHBoxLayout;
    QLabel* title = titleLabel(this);
    row->addWidget(title, 1);
    if (trailing)
        row->addWidget(trailing);
    column->addLayout(row);
    return title;
}

namespace {

// Shows one text with its counter, its limit warning and its times. The editor is made by the host
// and borrowed into this card, so typing is not handled here; the card adds selecting and seeking
// when the editor gets the focus.
class TextCard : public CutCard {
public:
    TextCard(CutInspectorHost& host, const ui::CutSelection& item, QWidget* parent) : CutCard(host, item, parent)
    {
        _counter = new ui::PlainLabel(this);
        ui::setTextSize(_counter, 11);
        _title = titleRow(_counter);
        _editor = host.textEditor(item);
        // Taking the editor as a child makes the card its owner, so deleting the card deletes the
        // editor too.
        _editor->setParent(this);
        _title->setBuddy(_editor); // the field's accessible name
        _editor->show();
        column->addWidget(_editor);
        _error = new ui::PlainLabel(this);
        ui::setTextSize(_error, 11.5);
        _error->setWordWrap(true);
        column->addWidget(_error);
        auto* times = new QHBoxLayout;
        _from = new NumField(this);
        _to = new NumField(this);
        times->addWidget(_from);
        times->addWidget(_to);
        column->addLayout(times);
        _editor->installEventFilter(this);
        connect(_from, &NumField::changed, this, [this](double v) {
            this->host.edit(std::nullopt, [ref = this->ref, v](Recipe& r) {
                // Keeps the start at zero or later and 0.1 s before the end: with the end at 2, an
                // entry of 3 becomes 1.9. For an end below 0.1 the limit is raised to 0, so the
                // start does not turn negative.
                if (auto t = r.text(ref))
                    t->setStart(clampTo(v, 0, std::max(0.0, t->end() - 0.1)));
            });
        });
        connect(_to, &NumField::changed, this, [this](double v) {
            this->host.edit(std::nullopt, [ref = this->ref, v](Recipe& r) {
                // Keeps the end 0.1 s after the start and within the composition: with a start of
                // 2 and a duration of 10, an entry of 1 becomes 2.1 and an entry of 12 becomes 10.
                if (auto t = r.text(ref))
                    t->setEnd(std::max(t->start() + 0.1, std::min(v, r.duration())));
            });
        });
    }
    // The editor goes with the card (the screen makes a new one when the card is built again).
    ~TextCard() override { _editor->removeEventFilter(this); }
    void sync(Recipe&, RecipeJson& object) override
    {
        const std::optional<RecipeText> t = RecipeText(&object);
        // Counts code points, not UTF-16 units, so a character stored as a surrogate pair counts
        // once against the limit.
        const int n = int(support::codePointCount(t->text()));
        const int max = t->max();
        // A limit below 1 means there is none, and then no length is too long.
        const bool over = max >= 1 && n > max;
        _title->setText(t->label());
        // The editor normally takes its accessible name from the title, its buddy. With a blank
        // label that would be empty, so a general name is set; otherwise the explicit name is
        // cleared to let the title count again.
        _editor->setAccessibleName(t->label().trimmed().isEmpty() ? l10n::tr(QStringLiteral("Текст"), QStringLiteral("Text"))
                                                                  : QString());
        const ThemeX x = ThemeX::current();
        // Without a limit there is nothing to count, and the place is used to mark a text that has
        // no timing.
        if (max < 1)
            _counter->setText(t->timed() ? QString() : l10n::tr(QStringLiteral("без времени"), QStringLiteral("no timing")));
        else
            _counter->setText(l10n::tr(QStringLiteral("%1 из %2"), QStringLiteral("%1 of %2")).arg(n).arg(max));
        ui::setStyleSheetOnce(_counter, QStringLiteral("color: %1").arg((over ? overRed : x.faint).name(QColor::HexArgb)));
        _error->setVisible(over);
        _error->setText(l10n::tr(QStringLiteral("Не поместится: %1 знаков из %2"),
                                 QStringLiteral("Will not fit: %1 of %2 characters"))
                            .arg(n)
                            .arg(max));
        ui::setStyleSheetOnce(_error, QStringLiteral("color: %1").arg(overRed.name()));
        const bool timed = t->timed();
        _from->setVisible(timed);
        _to->setVisible(timed);
        _from->sync(l10n::tr(QStringLiteral("С, с"), QStringLiteral("From, s")), t->start());
        _to->sync(l10n::tr(QStringLiteral("До, с"), QStringLiteral("To, s")), t->end());
        _timed = timed;
        // The moment to show lies 0.4 s into the text, but not past its end: a text from 2 to 5 is
        // shown at 2.4, one from 2 to 2.2 at 2.2.
        _at = std::min(t->start() + 0.4, t->end());
        // Set at each sync because a text can gain or lose its timing; without timing there is no
        // moment to seek, and a click on the card does nothing.
        tap = timed ? std::function<void()>([this] {
            host.select(item);
            host.seek(_at);
        })
                    : std::function<void()>();
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // A press inside the editor goes to the editor and not to the card, so the focus stands in
        // for the tap. The event is passed on in every case, since the editor still needs it.
        if (o == _editor && e->type() == QEvent::FocusIn && _timed) {
            host.selectInPlace(item);
            host.seek(_at);
        }
        return false;
    }

private:
    QLabel* _title;
    QLabel* _counter;
    QPlainTextEdit* _editor;
    QLabel* _error;
    NumField* _from;
    NumField* _to;
    bool _timed = false;
    double _at = 0;
};

// Edits a transition's type, moment and length. The middle of the transition is worked out at sync
// and kept, so that a tap or a newly chosen type can show the effect at its halfway point.
class TransitionCard : public CutCard {
public:
    TransitionCard(CutInspectorHost& host, const ui::CutSelection& item, QWidget* parent) : CutCard(host, item, parent)
    {
        _title = titleRow();
        _typeLabel = new ui::PlainLabel(this);
        ui::setTextSize(_typeLabel, 12);
        column->addWidget(_typeLabel);
        _type = new QComboBox(this);
        _typeLabel->setBuddy(_type);
        column->addWidget(_type);
        auto* row = new QHBoxLayout;
        _at = new NumField(this);
        _dur = new NumField(this);
        row->addWidget(_at);
        row->addWidget(_dur);
        column->addLayout(row);
        // This signal comes from a choice by the user and not from setCurrentIndex(), so sync()
        // can set the box without blocking it.
        connect(_type, &QComboBox::activated, this, [this](int index) {
            const QString type = _type->itemData(index).toString();
            this->host.edit(std::nullopt, [ref = this->ref, type](Recipe& r) {
                if (auto t = r.transition(ref))
                    t->setType(type);
            });
            this->host.seek(_middle);
        });
        connect(_at, &NumField::changed, this, [this](double v) {
            this->host.edit(std::nullopt, [ref = this->ref, v](Recipe& r) {
                // Leaves room for the transition itself: in a composition of 10 s, one lasting 1 s
                // can start at 9 at the latest. One longer than the composition starts at 0.
                if (auto t = r.transition(ref))
                    t->setAt(clampTo(v, 0, std::max(0.0, r.duration() - t->dur())));
            });
        });
        connect(_dur, &NumField::changed, this, [this](double v) {
            this->host.edit(std::nullopt, [ref = this->ref, v](Recipe& r) {
                // The length is held between 0 and 5 seconds, whatever is typed.
                if (auto t = r.transition(ref))
                    t->setDur(clampTo(v, 0, 5));
            });
        });
        tap = [this] {
            this->host.select(this->item);
            this->host.seek(_middle);
        };
    }
    void sync(Recipe&, RecipeJson& object) override
    {
        const std::optional<RecipeTransition> t = RecipeTransition(&object);
        _title->setText(t->label());
        _typeLabel->setText(l10n::tr(QStringLiteral("Вид"), QStringLiteral("Type")));
        const QStringList types = t->types();
        QStringList shown;
        // The names are compared along with the types, so a change of language refills the box as
        // well, while an ordinary sync leaves its items alone.
        for (const QString& type : types)
            shown << type + u'\n' + transitionName(type);
        if (shown != _shown) {
            _shown = shown;
            _type->clear();
            for (const QString& type : types)
                _type->addItem(transitionName(type), type);
        }
        // A type missing from the list gives -1, which leaves the box without a choice instead of
        // showing a wrong one.
        _type->setCurrentIndex(int(types.indexOf(t->type())));
        _at->sync(l10n::tr(QStringLiteral("Момент, с"), QStringLiteral("At, s")), t->at());
        _dur->sync(l10n::tr(QStringLiteral("Длится, с"), QStringLiteral("Lasts, s")), t->dur());
        // A transition at 4 that lasts 1 is shown at 4.5.
        _middle = t->at() + t->dur() / 2;
    }

private:
    QLabel* _title;
    QLabel* _typeLabel;
    QComboBox* _type;
    NumField* _at;
    NumField* _dur;
    QStringList _shown;
    double _middle = 0;
};

// A slider over [lo, hi] in `divisions` steps, or continuous (1000 steps) when none.
struct SliderScale {
    double lo = 0;
    double hi = 1;
    int divisions = 0;
    int steps() const { return divisions > 0 ? divisions : 1000; }
    // Over 0 to 2 with 20 divisions, 0.5 lies a quarter of the way and gives position 5. A value
    // outside the range goes to the nearer end, and an empty or reversed range gives 0 instead of
    // dividing by zero.
    int position(double v) const
    {
        return hi > lo ? int(std::lround((clampTo(v, lo, hi) - lo) / (hi - lo) * steps())) : 0;
    }
    // The inverse of position(), up to rounding: with the same scale, position 5 gives 0.5 again.
    // The step count is at least 1, so the division is defined.
    double value(int position) const { return lo + (hi - lo) * position / steps(); }
};

// Shows a parameter through a control that fits its type. sync() replaces the control when the
// type changes and otherwise updates it in place; build() connects the new control so that its
// changes reach the recipe.
class ParamCard : public CutCard {
public:
    ParamCard(CutInspectorHost& host, const ui::CutSelection& item, QWidget* parent) : CutCard(host, item, parent)
    {
        _title = titleRow();
        _body = new QWidget(this);
        _bodyLayout = new QHBoxLayout(_body);
        _bodyLayout->setContentsMargins(0, 0, 0, 0);
        column->addWidget(_body);
    }
    void sync(Recipe&, RecipeJson& object) override
    {
        const std::optional<RecipeParam> p = RecipeParam(&object);
        _title->setText(p->label());
        // A type outside these four is treated as plain text, so such a parameter can still be
        // edited.
        QString kind = p->type();
        if (kind != u"color" && kind != u"number" && kind != u"bool" && kind != u"choice")
            kind = QString();
        if (kind != _kind || !_control)
            build(kind);
        // The control is named by the card's title, which lies a level up.
        const QString name = p->label().trimmed().isEmpty() ? l10n::tr(QStringLiteral("Параметр"), QStringLiteral("Parameter"))
                                                            : p->label();
        // A colour field is made of parts, and the name has to go to the inner field that takes
        // the typing.
        if (auto* color = qobject_cast<ColorField*>(_control))
            color->field()->setAccessibleName(name);
        else
            _control->setAccessibleName(name);
        const RecipeJson value = p->value();
        const QString text = value.is_null() ? QString() : support::jsonValueText(value, recipeText);
        if (auto* color = qobject_cast<ColorField*>(_control))
            color->sync(text);
        else if (auto* plain = qobject_cast<PlainField*>(_control))
            plain->sync(text);
        else if (auto* sw = qobject_cast<ui::Switch*>(_control)) {
            // The switch reports a change made by code like one made by the user; unblocked,
            // showing the value would write it back as an edit.
            const QSignalBlocker showing(sw);
            sw->setChecked(value.is_boolean() && value.get<bool>());
        }
        else if (auto* box = qobject_cast<QComboBox*>(_control)) {
            const QStringList options = p->options();
            // Refilling the box drops its current item, so it is done just when the options
            // differ.
            if (options != _options) {
                _options = options;
                box->clear();
                box->addItems(options);
            }
            // A number among numbers is found by its text form, as a text among texts.
            box->setCurrentIndex(value.is_null() ? -1 : int(options.indexOf(text)));
        } else if (auto* slider = qobject_cast<QSlider*>(_control)) {
            const double v = value.is_number() ? value.get<double>() : 0;
            // Without a range of its own the scale runs from 0 to twice the value and reaches at
            // least 1: a value of 3 gives 0 to 6, and 0 gives 0 to 1. A negative value becomes the
            // lower end, so -2 gives -2 to 1.
            _scale = p->hasRange() ? SliderScale{p->min(), p->max()} : SliderScale{std::min(0.0, v), std::max(2 * v, 1.0)};
            _scale.divisions = 0;
            if (p->step() > 0) {
                // A range of 0 to 2 with a step of 0.1 gives 20 divisions. A step that leaves no
                // whole division, or more than 1000, falls back to the continuous scale.
                const double d = std::round((_scale.hi - _scale.lo) / p->step());
                if (d >= 1 && d <= 1000)
                    _scale.divisions = int(d);
            }
            slider->setProperty("lo", _scale.lo);
            slider->setProperty("hi", _scale.hi);
            slider->setProperty("divisions", _scale.divisions);
            slider->setRange(0, _scale.steps());
            // During a drag the handle stays where the user holds it. Otherwise it is set with
            // signals blocked, because a value between two steps would come back rounded: with
            // steps of 0.1, 0.53 would be written to the recipe as 0.5.
            if (!slider->isSliderDown()) {
                const QSignalBlocker quiet(slider);
                slider->setValue(_scale.position(v));
            }
            // Shows the recipe's value itself, not the one the handle's rounded position stands
            // for.
            _number->setText(cutNum(v));
        }
    }

private:
    // Removes the old control and its number label before making the new ones. The remembered
    // options are cleared too, since a new box starts empty and would stay so if sync() found the
    // options unchanged.
    void build(const QString& kind)
    {
        delete _control;
        delete _number;
        _number = nullptr;
        _options.clear();
        _kind = kind;
        // Captures the reference and the value by copy, so the change does not depend on the card
        // or the control when it runs. A parameter no longer found leaves the recipe as it is.
        const auto setValue = [this](RecipeJson v, std::optional<QString> key) {
            host.edit(key, [ref = this->ref, v](Recipe& r) {
                if (auto p = r.param(ref))
                    p->setValue(v);
            });
        };
        const QString editKey = key;
        if (kind == u"color") {
            auto* c = new ColorField(_body);
            connect(c, &ColorField::changed, this,
                    [setValue, editKey](const QString& t) { setValue(t.toStdString(), editKey); });
            _control = c;
        } else if (kind == u"number") {
            auto* s = new QSlider(Qt::Horizontal, _body);
            _number = new ui::PlainLabel(_body);
            _number->setFixedWidth(48);
            _number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            ui::setTextSize(_number, 12.5);
            // Fires for each position of a drag. The shared key lets these edits count as one undo
            // step, which the release below ends. The scale is read when the signal comes, so the
            // one from the latest sync applies.
            connect(s, &QSlider::valueChanged, this, [this, setValue, editKey](int pos) {
                const double v = _scale.value(pos);
                setValue(v, editKey);
            });
            connect(s, &QSlider::sliderReleased, this, [this] { host.markStep(); });
            _control = s;
        } else if (kind == u"bool") {
            auto* s = new ui::Switch(_body);
            s->setCheckable(true);
            // A switch has no drag or typing to join together, so it passes no key.
            connect(s, &QAbstractButton::toggled, this, [setValue](bool on) { setValue(on, std::nullopt); });
            _control = s;
        } else if (kind == u"choice") {
            auto* box = new QComboBox(_body);
            // The option as the recipe holds it: a number stays a number.
            connect(box, &QComboBox::activated, this, [this](int i) {
                host.edit(std::nullopt, [ref = this->ref, i](Recipe& r) {
                    if (auto p = r.param(ref))
                        p->setValue(p->option(i));
                });
            });
            _control = box;
        } else {
            auto* f = new PlainField(_body);
            connect(f, &PlainField::changedText, this,
                    [setValue, editKey](const QString& t) { setValue(t.toStdString(), editKey); });
            _control = f;
        }
        _bodyLayout->addWidget(_control, 1);
        if (_number)
            _bodyLayout->addWidget(_number);
        if (kind == u"bool")
            _bodyLayout->addStretch(1);
    }

    QLabel* _title;
    QWidget* _body;
    QHBoxLayout* _bodyLayout;
    // Becomes null when the control is deleted, which makes the next sync() build a new one
    // instead of using a dangling pointer.
    QPointer<QWidget> _control;
    QLabel* _number = nullptr;
    QString _kind;
    QStringList _options;
    SliderScale _scale;
};

// Edits a track's mute state, volume and start. Mute and volume are separate values: muting
// disables the slider but does not touch the volume, which is there again when the sound is turned
// back on.
class AudioCard : public CutCard {
public:
    AudioCard(CutInspectorHost& host, const ui::CutSelection& item, QWidget* parent) : CutCard(host, item, parent)
    {
        _mute = compactButton(this);
        _mute->setObjectName(QStringLiteral("mute"));
        _mute->setCheckable(true); // checked while the track is muted
        _title = titleRow(_mute);
        auto* row = new QHBoxLayout;
        _volume = new QSlider(Qt::Horizontal, this);
        // One position stands for 0.05 of volume, so the 40 positions reach from 0 to 2, or 200%;
        // position 15 is 0.75, shown as 75%.
        _volume->setRange(0, 40);
        _percent = new ui::PlainLabel(this);
        _percent->setFixedWidth(48);
        _percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        ui::setTextSize(_percent, 12.5);
        row->addWidget(_volume, 1);
        row->addWidget(_percent);
        column->addLayout(row);
        _start = new NumField(this);
        _start->setFixedWidth(140);
        column->addWidget(_start);
        connect(_mute, &QToolButton::toggled, this, [this](bool muted) {
            this->host.edit(std::nullopt, [ref = this->ref, muted](Recipe& r) {
                if (auto a = r.track(ref))
                    a->setMute(muted);
            });
        });
        // The edits of one drag share a key made from the card's own, such as "vol:a1" for
        // "audio:a1", and the release of the slider ends their undo step.
        connect(_volume, &QSlider::valueChanged, this, [this](int pos) {
            // "vol:<id>", or "vol#<place>" for a track found by its place.
            this->host.edit(QStringLiteral("vol") + key.mid(this->item.kind.size()), [ref = this->ref, pos](Recipe& r) {
                if (auto a = r.track(ref))
                    a->setVolume(pos * 0.05);
            });
        });
        connect(_volume, &QSlider::sliderReleased, this, [this] { this->host.markStep(); });
        connect(_start, &NumField::changed, this, [this](double v) {
            this->host.edit(std::nullopt, [ref = this->ref, v](Recipe& r) {
                // A track may start anywhere from 0 to the end of the composition.
                if (auto a = r.track(ref))
                    a->setStart(clampTo(v, 0, r.duration()));
            });
        });
        tap = [this] { this->host.select(this->item); };
    }
    void sync(Recipe&, RecipeJson& object) override
    {
        const std::optional<RecipeAudio> a = RecipeAudio(&object);
        _title->setText(a->label());
        const bool muted = a->mute();
        _mute->setIcon(ui::materialIcon(muted ? QStringLiteral("volume_off") : QStringLiteral("volume_up"), 16,
                                        muted ? overRed : ThemeX::current().muted));
        _mute->setProperty("muted", muted);
        {
            // The button's signal also fires when code checks it, so showing the state unblocked
            // would send it back as an edit.
            const QSignalBlocker showing(_mute);
            _mute->setChecked(muted);
        }
        _mute->setToolTip(l10n::tr(QStringLiteral("Выключить звук"), QStringLiteral("Mute")));
        _mute->setAccessibleName(l10n::tr(QStringLiteral("Выключить звук: "), QStringLiteral("Mute: ")) + a->label());
        _volume->setEnabled(!muted);
        _volume->setAccessibleName(l10n::tr(QStringLiteral("Громкость: "), QStringLiteral("Volume: ")) + a->label());
        // The handle is left alone during a drag. Otherwise the volume is rounded to the nearest
        // position, and the blocked signal keeps that rounding out of the recipe.
        if (!_volume->isSliderDown()) {
            const QSignalBlocker quiet(_volume);
            _volume->setValue(int(std::lround(clampTo(a->volume(), 0, 2) / 0.05)));
        }
        // Uses the volume without the slider's limit: a volume of 2.5 puts the handle at its end
        // but reads 250%.
        _percent->setText(QString::number(std::lround(a->volume() * 100)) + u'%');
        _start->sync(l10n::tr(QStringLiteral("Вступает, с"), QStringLiteral("Starts at, s")), a->start());
    }

private:
    QLabel* _title;
    QToolButton* _mute;
    QSlider* _volume;
    QLabel* _percent;
    NumField* _start;
};

} // namespace

// The length card: the composition length, the final length and one row per cut.
class LengthCard : public CutCard {
public:
    // Needs no item from the caller: there is one length card, and its selection with an empty id
    // gives the key under which the inspector looks it up.
    LengthCard(CutInspectorHost& host, QWidget* parent) : CutCard(host, ui::CutSelection{{}, QStringLiteral("length")}, parent)
    {
        auto* row = new QHBoxLayout;
        _duration = new NumField(this);
        _duration->setFixedWidth(150);
        _final = new ui::PlainLabel(this);
        _final->setWordWrap(true);
        _final->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        ui::setTextSize(_final, 12.5);
        row->addWidget(_duration);
        row->addWidget(_final, 1, Qt::AlignBottom);
        column->addLayout(row);
        _rows = new QVBoxLayout;
        _rows->setSpacing(2);
        column->addLayout(_rows);
        column->addSpacing(6);
        _cut = new QPushButton(this);
        _cut->setObjectName(QStringLiteral("cutPiece"));
        _cut->setFlat(true);
        column->addWidget(_cut, 0, Qt::AlignLeft);
        connect(_duration, &NumField::changed, this, [this](double v) {
            // An entry is held between half a second and one hour before it is rounded, so 0.2
            // becomes 0.5.
            this->host.edit(std::nullopt, [v](Recipe& r) { r.setDuration(roundMillis(clampTo(v, 0.5, 3600))); });
        });
        connect(_cut, &QPushButton::clicked, this, [this] { this->host.addCut(); });
    }
    void sync(Recipe& recipe, RecipeJson&) override
    {
        const ThemeX x = ThemeX::current();
        _duration->sync(l10n::tr(QStringLiteral("Длина композиции, с"), QStringLiteral("Composition length, s")),
                        recipe.duration());
        _final->setText(l10n::tr(QStringLiteral("Итоговая длина: "), QStringLiteral("Final length: ")) +
                        clockText(recipe.length()));
        // The "length" problem of the recipe, without checking every text for the others.
        const bool short_ = recipe.duration() > 0 && recipe.length() < 0.5;
        _final->setStyleSheet(short_ ? QStringLiteral("color: %1").arg(overRed.name()) : QString());
        const std::vector<RecipeCut> cuts = recipe.cuts();
        // Rows are matched to cuts by position. After a cut is removed from three, the last row
        // goes and the first two are written anew, so the index each row captured when it was made
        // stays right.
        while (int(rows.size()) > int(cuts.size()))
            delete rows.takeLast().row;
        while (rows.size() < int(cuts.size()))
            addRow(int(rows.size()));
        for (int i = 0; i < int(cuts.size()); ++i) {
            // A selected cut is identified by its position written as text, the same form the
            // row's click handler uses.
            const bool sel = selection && selection->kind == u"cut" && selection->id == QString::number(i);
            rows[i].icon->setPixmap(ui::materialIcon(QStringLiteral("content_cut"), 14,
                                                     sel ? x.cs.primary : withOpacity(x.cs.onSurface, 0.4))
                                        .pixmap(14, 14));
            const QString span = cutNum(cuts[i].from()) + QStringLiteral(" – ") + cutNum(cuts[i].to()) +
                                 l10n::tr(QStringLiteral(" с"), QStringLiteral(" s"));
            rows[i].text->setText(span);
            // Kept for the click handler, which seeks to the start of the cut as last shown.
            rows[i].from = cuts[i].from();
            rows[i].remove->setIcon(ui::materialIcon(QStringLiteral("close"), 16, x.muted));
            rows[i].remove->setToolTip(l10n::tr(QStringLiteral("Убрать вырез "), QStringLiteral("Remove the cut ")) + span);
        }
        _cut->setText(l10n::tr(QStringLiteral("Вырезать кусок"), QStringLiteral("Cut a piece")));
        _cut->setIcon(ui::materialIcon(QStringLiteral("content_cut"), 18, x.cs.primary));
        _cut->setEnabled(recipe.duration() > 0.6);
    }

    // The widget in row is the parent of the icon and both buttons, so deleting it removes the
    // whole line; the other pointers must not be used after that.
    struct Row {
        QWidget* row;
        QLabel* icon;
        QPushButton* text;
        QToolButton* remove;
        double from = 0;
    };
    QList<Row> rows;
    // Set by setCutCardSelection() and read by sync(), so a new selection shows in the icons after
    // the sync that follows.
    std::optional<ui::CutSelection> selection;

private:
    // The index must be the current number of rows, since it names the widget and ties its
    // handlers to the cut at that position.
    void addRow(int index)
    {
        Row r;
        r.row = new QWidget(this);
        r.row->setObjectName(QStringLiteral("cut:%1").arg(index));
        auto* line = new QHBoxLayout(r.row);
        line->setContentsMargins(0, 0, 0, 0);
        r.icon = new ui::PlainLabel(r.row);
        r.text = new QPushButton(r.row);
        r.text->setFlat(true);
        r.text->setObjectName(QStringLiteral("cutText"));
        r.remove = compactButton(r.row);
        r.remove->setObjectName(QStringLiteral("removeCut"));
        line->addWidget(r.icon);
        line->addWidget(r.text, 1, Qt::AlignLeft);
        line->addWidget(r.remove);
        _rows->addWidget(r.row);
        // Tab goes as the card is drawn: the length, the cuts' rows, then "Cut a piece".
        QWidget* before = rows.isEmpty() ? static_cast<QWidget*>(_duration->edit()) : rows.last().remove;
        QWidget::setTabOrder(before, r.text);
        QWidget::setTabOrder(r.text, r.remove);
        QWidget::setTabOrder(r.remove, _cut);
        connect(r.text, &QPushButton::clicked, this, [this, index] {
            host.select(ui::CutSelection{QString::number(index), QStringLiteral("cut")});
            // Selecting goes through the host, which may sync this card and shorten the list, so
            // the index is checked before the start is read.
            if (index < rows.size())
                host.seek(rows[index].from);
        });
        connect(r.remove, &QToolButton::clicked, this, [this, index] {
            host.edit(std::nullopt, [index](Recipe& recipe) {
                // The cut is looked up in the recipe being changed, not in the one last shown; if
                // there is none at this position, nothing is removed.
                const std::vector<RecipeCut> cuts = recipe.cuts();
                if (index < int(cuts.size()))
                    recipe.removeCut(cuts[index]);
            });
            // Removing a cut shifts the ones after it: with cut 0 gone, the former cut 1 becomes
            // 0. A selection kept by position would then point at another cut, so it is cleared.
            host.select(std::nullopt);
        });
        rows.append(r);
    }

    NumField* _duration;
    QLabel* _final;
    QVBoxLayout* _rows;
    QPushButton* _cut;
};
// The parent owns the new card. Its fields hold no values until sync() is called, so the caller
// has to do that before measuring or showing it. A kind not tested here gives the length card.
CutCard* makeCutCard(CutInspectorHost& host, const ui::CutSelection& item, QWidget* parent)
{
    if (item.kind == u"text")
        return new TextCard(host, item, parent);
    if (item.kind == u"tr")
        return new TransitionCard(host, item, parent);
    if (item.kind == u"param")
        return new ParamCard(host, item, parent);
    if (item.kind == u"audio")
        return new AudioCard(host, item, parent);
    return new LengthCard(host, parent);
}

// Call it before the card's sync: the length card just stores the selection here and draws it
// later. Parameter and length cards do not get the selected frame, even when the selection's key
// is theirs.
void setCutCardSelection(CutCard* card, const std::optional<ui::CutSelection>& selection)
{
    if (auto* length = dynamic_cast<LengthCard*>(card))
        length->selection = selection;
    card->setSelected(selection && card->item.kind != u"param" && card->item.kind != u"length" &&
                      selection->key() == card->key);
}

} // namespace editing_detail
