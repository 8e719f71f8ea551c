/*
 * Shows a modal dialog that exports one video of a set as a copy in a chosen preset. The
 * constructor builds the widgets, picks a preset from the stored video data, then starts a probe
 * of the file that can replace the duration and the presets. Handlers change _state and call
 * sync(), which derives texts, visibility and enabled states from _state and the three number
 * fields. start() hands finalSpec() to a VideoExport and, while that runs, a timer and the
 * export's callback keep calling sync(). Both coroutines can outlast the window, so they reach it
 * through a QPointer and check it after each wait.
 */
#include "app/ui/editing/export_dialog.h"

#include "app/core/detached.h"
#include "app/core/platform/system_open.h"
#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/data/project_store.h"
#include "app/l10n/tr.h"
#include "app/services/promo/recipe/set_files.h"
#include "app/services/promo/render/render_queue.h"
#include "app/ui/common/percent.h"
#include "app/ui/common/action.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/flow_layout.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/project_lost_notice.h"
#include "app/ui/common/widgets.h"
#include "app/ui/common/elided_label.h"

#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

using namespace core;
using namespace data;
using namespace models;
using namespace promo;

namespace editing_detail {

namespace {

constexpr int contentWidth = 520;
constexpr int refreshMs = 500;
// Shared by finalExportSpec(), which cuts the range, and sync(), which decides whether the note
// about the cut shows, so the two stay on the same limit.
constexpr double shortsSeconds = 60;
const QColor amber(0xE0, 0xA8, 0x00);
const QColor red(0xE5, 0x48, 0x4D);

// The position in this list is the item's index in the frame combo box: sync() fills the box in
// this order and the activated handler reads the size back by index. The 0×0 entry means the
// source's own size and stays first, because sync() falls back to index 0.
const QList<QSize> frameChoices{{0, 0},       {1920, 1080}, {1280, 720}, {1080, 1920},
                                {720, 1280},  {1080, 1080}, {1080, 1350}};
// Works by index like frameChoices; 0 stands for the source's own rate.
const QList<double> fpsChoices{0, 24, 25, 30, 60};

// Takes both languages as UTF-8 bytes, so the Cyrillic literals need this source file to be kept
// in UTF-8.
QString pickText(const char* ru, const char* en)
{
    return l10n::tr(QString::fromUtf8(ru), QString::fromUtf8(en));
}

QString sizeText(int w, int h)
{
    return QString::number(w) + u'×' + QString::number(h);
}

QLabel* noteLine(const QString& name, const QColor& color, QWidget* parent)
{
    auto* label = new ui::PlainLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    ui::setTextSize(label, 12.5);
    return label;
}

QLabel* caption(QWidget* parent)
{
    auto* label = new ui::PlainLabel(parent);
    label->setProperty("role", "muted");
    label->setWordWrap(true);
    ui::setTextSize(label, 12);
    return label;
}

} // namespace

double exportNumber(const QString& text)
{
    bool ok = false;
    const double value = QString(text).replace(u',', u'.').trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0;
}

QString exportNumberText(double value)
{
    // The 1e15 bound keeps the cast to qint64 within range; a larger or infinite value takes the
    // decimal form below.
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'f', 1);
}

QString exportPresetName(const QString& key)
{
    if (key == u"youtube")
        return pickText("YouTube и VK Видео", "YouTube and VK Video");
    if (key == u"shorts")
        return pickText("Shorts · Reels · Клипы 9:16", "Shorts · Reels · Clips 9:16");
    if (key == u"square")
        return pickText("Квадрат 1:1", "Square 1:1");
    if (key == u"feed")
        return pickText("Лента 4:5", "Feed 4:5");
    if (key == u"telegram")
        return pickText("Telegram и MAX — до 50 МБ", "Telegram and MAX — up to 50 MB");
    if (key == u"size")
        return pickText("Сжать до размера", "Compress to a size");
    return pickText("Свои настройки", "Custom");
}

// The state's spec keeps the preset's own range and limit; this lays the typed values over it
// without changing it. An end that lies before the start is not repaired here: whyNotExport()
// turns an empty length into the reason that disables Export.
ExportSpec finalExportSpec(const ExportSpec& spec, const QString& fromText, const QString& toText,
                           const QString& mbText, double duration)
{
    double from = std::max(0.0, exportNumber(fromText));
    double to = std::max(0.0, exportNumber(toText));
    // A duration of 0 means unknown, and clamping to it would squash every range to nothing. An
    // end of 0 passes through the clamp unchanged, since it means "to the end".
    if (duration > 0) {
        from = std::min(from, duration);
        to = std::min(to, duration);
    }
    // An open end counts as too long too. With a 90 s video, from 20 and to 0 give an end of
    // min(90, 80) = 80; from 50 gives min(90, 110) = 90. With the duration unknown the end is
    // simply from + 60.
    if (spec.key == u"shorts" && (to <= 0 || to > from + shortsSeconds))
        to = duration > 0 ? std::min(duration, from + shortsSeconds) : from + shortsSeconds;
    ExportSpec::Changes c;
    c.from = from;
    c.to = to;
    c.maxMb = std::max(0.0, exportNumber(mbText));
    return spec.copyWith(c);
}

// The members are initialised in the order the class declares them, and _setDir reads _projectPath
// and _video, not the parameters, which are already moved from. Keep the three declared in that
// order.
ExportDialog::ExportDialog(QString projectPath, SetVideo video, QWidget* parent)
    : QDialog(parent), _projectPath(std::move(projectPath)), _video(std::move(video)),
      _setDir(ProjectStore::of(_projectPath).setDir(_video.setId))
{
    setObjectName(QStringLiteral("exportDialog"));
    setModal(true);
    setAttribute(Qt::WA_DeleteOnClose);
    _refresh = new QTimer(this);
    _refresh->setInterval(refreshMs);
    connect(_refresh, &QTimer::timeout, this, &ExportDialog::sync);
    // Has to come before pick() and retranslate(), which write to the widgets made here.
    build();
    _state.duration = _video.duration;
    // Until the file is probed, the stored kind decides between the upright and the wide presets;
    // probe() decides again from the real frame size.
    _state.presets = exportPresets(_video.kind == VideoKind::short_);
    pick(_state.presets.front());
    retranslate();
    watchStore();
    onStoreChanged(); // a set deleted before it opened disables Export with the reason
    startDetached(probe(), QStringLiteral("probe the video"));
}

// Looked up afresh on each call, so a file that appears or goes while the dialog is open is
// noticed at the next sync(). whyNotExport() treats an empty path as a missing file.
QString ExportDialog::sourcePath() const
{
    // Only a regular file of the set is probed and exported.
    return setFileOf(_setDir, _video.file, SetFileKind::any);
}

// Depends on the preset's key but not on the range, frame or limit, so changing those does not
// change the path asked for.
QString ExportDialog::target() const
{
    return exportPath(_setDir, _video.vid, _state.spec.key);
}

// Reads the fields live, so the result follows each keystroke. A running export is unaffected,
// because start() gives it its own spec.
ExportSpec ExportDialog::finalSpec() const
{
    return finalExportSpec(_state.spec, _from->text(), _to->text(), _mb->text(), _state.duration);
}

double ExportDialog::length() const
{
    return finalSpec().lengthOf(_state.duration);
}

// run and done together encode three states: no run is idle, a run without done is running, a run
// with done is finished. A failed export is idle again, with error set.
bool ExportDialog::busy() const
{
    return _state.run && !_state.done;
}

// targetVideoKbps() answering 0 is taken to mean that no usable bitrate is left for the picture at
// this length and limit. A limit of 0 means none, so it is never impossible.
bool ExportDialog::impossible() const
{
    const ExportSpec f = finalSpec();
    return f.maxMb > 0 && targetVideoKbps(f.audioKbps, f.maxMb, f.lengthOf(_state.duration)) == 0;
}

// Answers false while either shape is unknown: before the probe, after a failed one, or when the
// spec keeps the source's frame (0×0). 1920×1080 against 1280×720 is 1.778 on both sides, so there
// is nothing to fit; against 1080×1080 the gap is 0.778. The 0.01 tolerance absorbs rounded sizes
// such as 854×480, which is off by 0.0014.
bool ExportDialog::aspectDiffers() const
{
    if (!_state.probed || _state.probed->width < 1 || _state.probed->height < 1 || _state.spec.width < 1 || _state.spec.height < 1)
        return false;
    const double source = double(_state.probed->width) / _state.probed->height;
    return std::abs(source - double(_state.spec.width) / _state.spec.height) > 0.01;
}

QCoro::Task<void> ExportDialog::probe()
{
    QPointer<ExportDialog> self(this);
    const QString path = sourcePath();
    const std::optional<VideoSize> size = co_await MediaTools::size(path);
    // The dialog deletes itself on close, which can happen during either wait; past this point
    // members may be touched only while self is set.
    if (!self)
        co_return;
    const double duration = co_await MediaTools::duration(path);
    if (!self)
        co_return;
    _state.probing = false;
    _state.probed = size;
    // A failed duration probe leaves the stored duration in force, and a failed size probe below
    // likewise leaves the first presets.
    if (duration > 0)
        _state.duration = duration;
    // A frame of 1080×1920 is higher than wide and selects the upright presets; a square one does
    // not.
    if (size)
        _state.presets = exportPresets(size->height > size->width);
    if (_state.run) { // a late answer: the export, running or done, keeps its spec, progress and controls
        sync();
        co_return;
    }
    // Keeps the user's choice by key, since the list may just have been replaced by one with other
    // values. The first preset serves when the key is not in the new list.
    ExportSpec next = _state.presets.front();
    for (const ExportSpec& p : _state.presets)
        if (p.key == _state.spec.key)
            next = p;
    pick(next);
}

void ExportDialog::pick(const ExportSpec& preset)
{
    _state.spec = preset;
    _from->setText(exportNumberText(preset.from));
    // An end at or past the video's end is shown as 0, "to the end": a preset ending at 60 on a 45
    // s video fills the field with 0. While the duration is unknown the preset's number is kept.
    const bool pastEnd = preset.to > 0 && _state.duration > 0 && preset.to >= _state.duration;
    _to->setText(exportNumberText(pastEnd ? 0 : preset.to));
    _mb->setText(exportNumberText(preset.maxMb));
    // Dropping the run and the error returns the dialog to idle, so Export comes back in place of
    // the finished state of an earlier preset.
    _state.error.reset();
    _state.run.reset();
    _state.done = false;
    sync();
}

QCoro::Task<void> ExportDialog::start()
{
    // busy() stops a second export from starting over the first. inPlace() reports by itself,
    // through the notice or the error line, so there is nothing to show here.
    if (busy() || !inPlace())
        co_return;
    QPointer<ExportDialog> self(this);
    // Spec, paths and duration are fixed at this moment. The local shared pointer keeps the export
    // alive for this coroutine even when the dialog, and _state with it, is gone.
    auto run = std::make_shared<VideoExport>(finalSpec(), sourcePath(), target(), _state.duration,
                                             QStringLiteral("export:") + _video.setId);
    _state.run = run;
    _state.error.reset();
    _state.done = false;
    sync();
    // Progress is polled: each tick runs sync(), which reads run->progress().
    _refresh->start();
    // Empty after the wait means success; a string is the error. An exception is turned into such
    // a string, so both kinds of failure take the same path below.
    std::optional<QString> result;
    try {
        QCoro::Task<std::optional<QString>> running = run->run([self] {
            if (self)
                self->sync();
        });
        result = co_await std::move(running);
    } catch (const std::exception& e) {
        result = QString::fromUtf8(e.what());
    }
    if (!self || _state.run != run) // the dialog has moved on from this run
        co_return;
    _refresh->stop();
    if (!result) {
        _state.done = true;
    } else if (*result == QLatin1String(RenderQueue::projectLostError) || ProjectStore::of(_projectPath).folderLost()) {
        // The run must be dropped before showLost(), which returns at once while busy() holds; in
        // the other order the notice would not appear.
        _state.run.reset();
        showLost();
    } else {
        _state.error = *result;
        _state.run.reset();
    }
    sync();
}

void ExportDialog::build()
{
    // showLost() casts the dialog's layout to QVBoxLayout and inserts the notice at its top, so
    // the outer layout has to stay of this type.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    _scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    _content = content;
    // The fixed width makes the height depend on the content alone, which is what fitHeight()
    // measures.
    content->setFixedWidth(contentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 8);
    column->setSpacing(12);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    _title = new ui::ElidedLabel(content);
    _title->setObjectName(QStringLiteral("exportTitle"));
    ui::setTextSize(_title, 18, QFont::DemiBold);
    column->addWidget(_title);
    buildPresets(content, column);
    buildFrameAndFps(content, column);
    buildFit(content, column);
    buildRangeAndSize(content, column);
    buildNotes(content, column);
    buildProgress(content, column);
    column->addStretch(1);
    // Added outside the scroll area, so the buttons stay in view when the body is too tall and
    // scrolls.
    outer->addLayout(buildButtons());
    setMinimumWidth(contentWidth + 12);
}

void ExportDialog::buildPresets(QWidget* content, QVBoxLayout* column)
{
    auto* chips = new QWidget(content);
    auto* flow = new ui::FlowLayout(chips, 8, 8);
    // The chips are made once from one variant of the presets and carry just the key. Their texts
    // and checked state come from sync().
    for (const ExportSpec& p : exportPresets(false)) {
        auto* chip = new ui::FilterChip({}, chips);
        chip->setObjectName(QStringLiteral("exportPreset_") + p.key);
        chip->setProperty("preset", p.key);
        // Unselecting the chosen chip keeps it chosen.
        connect(chip, &ui::FilterChip::switched, this, [this, key = p.key] {
            // Looks the key up in the current list rather than capturing a preset, because probe()
            // may have replaced the list since the chips were made.
            for (const ExportSpec& s : _state.presets)
                if (s.key == key)
                    pick(s);
        });
        flow->addWidget(chip);
        _chips << chip;
    }
    column->addWidget(chips);
}

void ExportDialog::buildFrameAndFps(QWidget* content, QVBoxLayout* column)
{
    _customRow = new QWidget(content);
    auto* custom = new QHBoxLayout(_customRow);
    custom->setContentsMargins(0, 0, 0, 0);
    custom->setSpacing(12);
    auto* frameColumn = new QVBoxLayout;
    _frameCaption = caption(_customRow);
    _frame = new QComboBox(_customRow);
    _frameCaption->setBuddy(_frame);
    _frame->setObjectName(QStringLiteral("exportFrame"));
    frameColumn->addWidget(_frameCaption);
    frameColumn->addWidget(_frame);
    auto* fpsColumn = new QVBoxLayout;
    _fpsCaption = caption(_customRow);
    _fps = new QComboBox(_customRow);
    _fpsCaption->setBuddy(_fps);
    _fps->setObjectName(QStringLiteral("exportFps"));
    fpsColumn->addWidget(_fpsCaption);
    fpsColumn->addWidget(_fps);
    custom->addLayout(frameColumn, 1);
    custom->addLayout(fpsColumn, 1);
    column->addWidget(_customRow);
    // activated fires for the user's choice and not for setCurrentIndex(), so sync() can set the
    // box without coming back here.
    connect(_frame, &QComboBox::activated, this, [this](int index) {
        const QSize s = frameChoices.value(index);
        ExportSpec::Changes c;
        c.width = s.width();
        c.height = s.height();
        _state.spec = _state.spec.copyWith(c);
        sync();
    });
    connect(_fps, &QComboBox::activated, this, [this](int index) {
        ExportSpec::Changes c;
        c.fps = fpsChoices.value(index);
        _state.spec = _state.spec.copyWith(c);
        sync();
    });
}

void ExportDialog::buildFit(QWidget* content, QVBoxLayout* column)
{
    _fitCaption = caption(content);
    _fit = new ui::SegmentedButton(content);
    _fit->setObjectName(QStringLiteral("exportFit"));
    column->addWidget(_fitCaption);
    column->addWidget(_fit, 0, Qt::AlignLeft);
    connect(_fit, &ui::SegmentedButton::selected, this, [this](int index) {
        ExportSpec::Changes c;
        // The order 0 blur, 1 crop, 2 pad has to match the segment labels and the index that
        // sync() passes.
        c.fit = index == 1 ? ExportFit::crop : index == 2 ? ExportFit::pad : ExportFit::blur;
        _state.spec = _state.spec.copyWith(c);
        sync();
    });
}

void ExportDialog::buildRangeAndSize(QWidget* content, QVBoxLayout* column)
{
    auto* fields = new QHBoxLayout;
    fields->setSpacing(10);
    auto field = [&](const char* name, QLabel*& cap) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        cap = caption(content);
        auto* edit = new QLineEdit(content);
        edit->setObjectName(QString::fromLatin1(name));
        cap->setBuddy(edit); // the field's accessible name
        // textEdited, unlike textChanged, stays silent on setText(). pick() can therefore fill the
        // three fields one after another without a sync() on a half-filled set.
        connect(edit, &QLineEdit::textEdited, this, &ExportDialog::sync);
        box->addWidget(cap);
        // Captions may wrap to different heights; the stretch pushes the inputs down so that they
        // line up along the bottom.
        box->addStretch(1);
        box->addWidget(edit);
        fields->addLayout(box, 1);
        return edit;
    };
    _from = field("exportFrom", _fromCaption);
    _to = field("exportTo", _toCaption);
    _mb = field("exportMb", _mbCaption);
    column->addLayout(fields);
}

// Creates the lines once in fixed places; sync() shows and hides them, and fitHeight() then adapts
// the window.
void ExportDialog::buildNotes(QWidget* content, QVBoxLayout* column)
{
    _length = caption(content);
    _length->setObjectName(QStringLiteral("exportLength"));
    column->addWidget(_length);
    _shortsNote = noteLine(QStringLiteral("exportShortsNote"), amber, content);
    _tooBig = noteLine(QStringLiteral("exportTooBig"), red, content);
    _failed = noteLine(QStringLiteral("exportFailed"), red, content);
    _whyNot = noteLine(QStringLiteral("exportWhyNot"), amber, content);
    column->addWidget(_shortsNote);
    column->addWidget(_tooBig);
    column->addWidget(_failed);
    column->addWidget(_whyNot);
}

void ExportDialog::buildProgress(QWidget* content, QVBoxLayout* column)
{
    _doneRow = new QWidget(content);
    auto* done = new QHBoxLayout(_doneRow);
    done->setContentsMargins(0, 0, 0, 0);
    done->setSpacing(8);
    auto* check = new ui::PlainLabel(_doneRow);
    check->setObjectName(QStringLiteral("exportDoneMark"));
    check->setPixmap(ui::materialIcon(QStringLiteral("check_circle"), 20, ThemeX::current().cs.primary).pixmap(20, 20));
    _doneText = new ui::PlainLabel(_doneRow);
    _doneText->setObjectName(QStringLiteral("exportDone"));
    _doneText->setWordWrap(true);
    done->addWidget(check, 0, Qt::AlignTop);
    done->addWidget(_doneText, 1);
    column->addWidget(_doneRow);
    _progress = new QProgressBar(content);
    _progress->setObjectName(QStringLiteral("exportProgress"));
    _progress->setTextVisible(false);
    _progressText = caption(content);
    _progressText->setObjectName(QStringLiteral("exportProgressText"));
    column->addWidget(_progress);
    column->addWidget(_progressText);
}

// The buttons belong to the dialog, but the returned layout has no parent until build() adds it to
// the outer one.
QHBoxLayout* ExportDialog::buildButtons()
{
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 8, 24, 20);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    _show = new QPushButton(this);
    _show->setObjectName(QStringLiteral("exportShow"));
    _show->setProperty("role", "text");
    _close = new QPushButton(this);
    _close->setObjectName(QStringLiteral("exportClose"));
    _close->setProperty("role", "text");
    _export = new QPushButton(this);
    _export->setObjectName(QStringLiteral("exportStart"));
    _export->setProperty("role", "filled");
    _export->setDefault(true); // Enter in a field exports
    buttons->addWidget(_show);
    buttons->addWidget(_close);
    buttons->addWidget(_export);
    // The path is worked out at the click. It still names the finished file, because picking
    // another preset clears done and hides this button.
    connect(_show, &QPushButton::clicked, this,
            [this] { ui::runAction(this, platform::revealInSystem(target()), QStringLiteral("show the export")); });
    connect(_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(_export, &QPushButton::clicked, this, [this] { ui::runAction(this, start(), QStringLiteral("export")); });
    return buttons;
}

// Sets the texts that depend on the language alone. Those that also depend on state are written by
// sync(), so it has to follow.
void ExportDialog::retranslate()
{
    _frameCaption->setText(pickText("Кадр", "Frame"));
    _fpsCaption->setText(pickText("Кадров в секунду", "Frames per second"));
    _fitCaption->setText(pickText("Вписать кадр", "Fit the frame"));
    _fromCaption->setText(pickText("С секунды", "From second"));
    _toCaption->setText(pickText("По секунду (0 — до конца)", "To second (0 — to the end)"));
    _mbCaption->setText(pickText("Не больше, МБ (0 — без предела)", "At most, MB (0 — no limit)"));
    _show->setText(pickText("Показать в папке", "Show in folder"));
    _export->setText(pickText("Экспортировать", "Export"));
    if (showsLost())
        _lostNotice->sync();
    sync();
}

void ExportDialog::changeEvent(QEvent* event)
{
    if (_look.changed(event))
        retranslate();
    QDialog::changeEvent(event);
}

QString ExportDialog::lengthLine() const
{
    const ExportSpec f = finalSpec();
    QString frame;
    // Prefers the chosen frame, then the probed one; the dash remains while the probe is out or
    // when it found no size.
    if (f.width > 0 && f.height > 0)
        frame = sizeText(f.width, f.height);
    else if (_state.probed)
        frame = sizeText(_state.probed->width, _state.probed->height);
    else
        frame = QStringLiteral("—");
    return pickText("Длина ", "Length ") + formatDuration(length()) + pickText(", кадр ", ", frame ") + frame;
}

QString ExportDialog::tooBigText() const
{
    const QString len = formatDuration(length());
    const QString mb = exportNumberText(finalSpec().maxMb);
    return l10n::tr(QStringLiteral("В ") + mb + QStringLiteral(" МБ ролик длиной ") + len +
                        QStringLiteral(" не уместить — поднимите предел или укоротите"),
                    QStringLiteral("A ") + len + QStringLiteral(" video does not fit into ") + mb +
                        QStringLiteral(" MB — raise the limit or shorten it"));
}

// Safe to repeat at any moment once build() has run: it changes no choice of the user and starts
// nothing. Every change of state must end in a call to it, or the window keeps showing the old
// state.
void ExportDialog::sync()
{
    const bool isBusy = busy();
    const ExportSpec f = finalSpec();
    const double len = f.lengthOf(_state.duration);
    const bool cannot = impossible();

    const QString name = _video.title.isEmpty() ? _video.vid : _video.title;
    _title->setText(l10n::tr(QStringLiteral("Экспорт: "), QStringLiteral("Export: ")) + name);
    setWindowTitle(_title->text()); // also the dialog's accessible name
    for (ui::FilterChip* chip : _chips) {
        const QString key = chip->property("preset").toString();
        chip->sync(exportPresetName(key), key == _state.spec.key);
        chip->setEnabled(!isBusy);
        // As wide as with its check mark, so selecting a chip never moves the others to
        // another row.
        chip->setMinimumWidth(0);
        // An unchecked chip's size hint lacks the mark, so its room is added: the icon's height
        // plus the gap. A checked chip already includes it.
        const int markRoom = chip->isChecked() ? 0 : chip->iconSize().height() + ui::iconTextGap;
        chip->setMinimumWidth(chip->sizeHint().width() + markRoom);
    }

    const bool custom = _state.spec.key == u"custom";
    _customRow->setVisible(custom);
    if (custom) {
        const QString asSource = l10n::tr(QStringLiteral("Как в исходнике"), QStringLiteral("As the source"));
        QStringList frames;
        int frameIndex = 0;
        for (int i = 0; i < frameChoices.size(); ++i) {
            const QSize s = frameChoices[i];
            // The source entry gains its size once probed, as in "As the source · 1920×1080"; this
            // is one way the item texts change while the dialog is open.
            frames << (s.isNull() ? asSource + (_state.probed ? QStringLiteral(" · ") +
                                                                sizeText(_state.probed->width, _state.probed->height)
                                                          : QString())
                                  : sizeText(s.width(), s.height()));
            if (s == QSize(_state.spec.width, _state.spec.height))
                frameIndex = i;
        }
        QStringList rates;
        int rateIndex = 0;
        for (int i = 0; i < fpsChoices.size(); ++i) {
            rates << (fpsChoices[i] == 0 ? asSource : exportNumberText(fpsChoices[i]));
            // Comparing doubles exactly works here because a chosen rate is copied from this same
            // list.
            if (fpsChoices[i] == _state.spec.fps)
                rateIndex = i;
        }
        // Rebuilds the box only when a text differs, as after a language change or the probe's
        // answer, so the frequent calls of sync() leave its items alone.
        auto fill = [](QComboBox* box, const QStringList& items, int index) {
            QStringList now;
            for (int i = 0; i < box->count(); ++i)
                now << box->itemText(i);
            if (now != items) {
                box->clear();
                box->addItems(items);
            }
            box->setCurrentIndex(index);
        };
        fill(_frame, frames, frameIndex);
        fill(_fps, rates, rateIndex);
        _frame->setEnabled(!isBusy);
        _fps->setEnabled(!isBusy);
    }

    const bool fit = aspectDiffers();
    _fitCaption->setVisible(fit);
    _fit->setVisible(fit);
    if (fit) {
        _fit->sync({l10n::tr(QStringLiteral("Размытая подложка"), QStringLiteral("Blurred backdrop")),
                    l10n::tr(QStringLiteral("Обрезать края"), QStringLiteral("Crop the edges")),
                    l10n::tr(QStringLiteral("Чёрные поля"), QStringLiteral("Black bars"))},
                   _state.spec.fit == ExportFit::crop ? 1 : _state.spec.fit == ExportFit::pad ? 2 : 0);
        _fit->setEnabled(!isBusy);
    }
    // Locked during a run because the length line and the notes read these fields live and would
    // otherwise describe something other than what is being exported.
    for (QLineEdit* e : {_from, _to, _mb})
        e->setEnabled(!isBusy);

    _length->setText(lengthLine());
    const double rawTo = exportNumber(_to->text());
    _shortsNote->setVisible(_state.spec.key == u"shorts" && _state.duration > shortsSeconds &&
                            (rawTo <= 0 || rawTo > shortsSeconds));
    _shortsNote->setText(l10n::tr(QStringLiteral("Shorts и Reels — до 60 секунд: возьмём первые 60"),
                                  QStringLiteral("Shorts and Reels take up to 60 seconds: the first 60 are used")));
    _tooBig->setVisible(cannot);
    _tooBig->setText(tooBigText());
    _failed->setVisible(_state.error.has_value());
    // The error value "size" gets the same sentence as the limit note; any other goes through
    // shownError() behind the "Export failed" prefix.
    if (_state.error)
        _failed->setText(*_state.error == u"size" ? tooBigText()
                                               : l10n::tr(QStringLiteral("Экспорт не удался: "),
                                                          QStringLiteral("Export failed: ")) +
                                                     RenderQueue::shownError(*_state.error));

    _doneRow->setVisible(_state.run && _state.done);
    if (_state.run && _state.done)
        _doneText->setText(l10n::tr(QStringLiteral("Готово: "), QStringLiteral("Done: ")) + QFileInfo(target()).fileName() +
                           QStringLiteral(", ") + formatBytes(_state.run->size(), l10n::uiRu() ? byteUnitsRu() : byteUnitsEn()));
    const bool running = isBusy;
    _progress->setVisible(running);
    _progressText->setVisible(running);
    if (running) {
        const double progress = _state.run->progress();
        // The bar counts in thousandths, so 0.256 becomes 256. Until there is progress to show,
        // the range 0 to 0 puts Qt's bar into its moving, indeterminate form.
        if (progress > 0) {
            _progress->setRange(0, 1000);
            _progress->setValue(int(progress * 1000));
        } else {
            _progress->setRange(0, 0);
        }
        _progressText->setText(l10n::tr(QStringLiteral("Экспорт… "), QStringLiteral("Exporting… ")) +
                               ui::wholePercent(progress) + u'%');
    }

    const bool lost = showsLost(); // the notice stands in for the body and its buttons
    _show->setVisible(_state.done && !lost);
    // Reads "Close" during a run too, since leaving then does not cancel the export.
    _close->setText(_state.done || isBusy ? l10n::tr(QStringLiteral("Закрыть"), QStringLiteral("Close"))
                                      : l10n::tr(QStringLiteral("Отмена"), QStringLiteral("Cancel")));
    _export->setVisible(!_state.done && !lost);
    // A disabled Export says why, on screen and to a screen reader; the size note already does.
    const QString why = isBusy ? QString() : whyNotExport(cannot, len, sourcePath());
    // Both tests are needed: while busy the reason is left empty, which alone would enable the
    // button.
    _export->setEnabled(!isBusy && why.isEmpty());
    _export->setToolTip(why); // shown as typed, like every tooltip (installPlainToolTips): it can name a path
    _export->setAccessibleDescription(why);
    _whyNot->setText(why);
    _whyNot->setVisible(!why.isEmpty() && !cannot && !_state.done && !lost);
    // Comes last, because the height depends on the texts and visibility set above.
    fitHeight();
}

void ExportDialog::fitHeight()
{
    // As tall as the content at its fixed width (the chip rows and wrapped notes follow the
    // width), up to most of the screen; it scrolls beyond.
    _content->layout()->activate();
    // heightForWidth() gives -1 when nothing in the layout depends on the width; the plain size
    // hint then serves.
    const int forWidth = _content->heightForWidth(contentWidth);
    const int want = forWidth > 0 ? forWidth : _content->sizeHint().height();
    // Without this return each refresh tick would call adjustSize() and undo a size the user gave
    // the window. The height before capping is what gets remembered, and showLost() sets it to -1
    // to force a new fit.
    if (want == _fittedHeight)
        return;
    _fittedHeight = want;
    const QScreen* screen = this->screen();
    // Integer arithmetic: 1040 px available gives 832, so a body of 900 px gets 832 and scrolls.
    const int cap = screen ? screen->availableGeometry().height() * 8 / 10 : 700;
    _scroll->setMinimumHeight(std::min(want, cap));
    adjustSize();
}

} // namespace editing_detail

namespace ui {

// The path and video are taken by value so that they live in the coroutine's frame. The dialog is
// not deleted here: it carries WA_DeleteOnClose. A null context gives a dialog without a parent.
QCoro::Task<void> showExportDialog(QWidget* context, QString projectPath, SetVideo video)
{
    auto* dialog = new editing_detail::ExportDialog(std::move(projectPath), std::move(video), context ? context->window() : nullptr);
    co_await ui::runDialog(dialog);
}

} // namespace ui
