/*
 * Lays out a read-only pane in one column: poster, title, then the file with its length. The
 * constructor does all the work from its own copy of the video, and nothing here updates the
 * labels afterwards, so a changed video needs a new pane.
 */
#include "app/ui/desktop/video_editor.h"

#include "app/core/utils.h"
#include "app/l10n/app_l10n.h"
#include "app/ui/common/poster.h"
#include "app/ui/common/widgets.h"

#include <QLabel>
#include <QVBoxLayout>

VideoEditor::VideoEditor(QString projectDir, SetVideo video, QWidget* parent)
    : QWidget(parent), _projectDir(std::move(projectDir)), _video(std::move(video))
{
    setObjectName(QStringLiteral("videoEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(10);

    const bool isShort = _video.kind == VideoKind::short_;
    _poster = new ui::PosterBox(this);
    _poster->sync(_video.poster, isShort, isShort ? 160 : 360);
    column->addWidget(_poster, 0, Qt::AlignLeft);

    const AppL10n& l = AppL10n::of(this);
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("videoEditorTitle"));
    _title->setWordWrap(true);
    _title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // An empty title falls back to a generated one: a short with ord 3 reads "Short 3", while a
    // video of another kind reads "Main video" without a number.
    _title->setText(!_video.title.isEmpty() ? _video.title
                    : isShort ? l.pick(QStringLiteral("Шортс "), QStringLiteral("Short ")) + QString::number(_video.ord)
                              : l.pick(QStringLiteral("Большой ролик"), QStringLiteral("Main video")));
    ui::setTextSize(_title, 15, QFont::DemiBold);
    column->addWidget(_title);

    _file = new QLabel(this);
    _file->setObjectName(QStringLiteral("videoEditorFile"));
    _file->setProperty("role", "muted");
    _file->setWordWrap(true);
    _file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QString file = _video.file;
    // A duration of zero or less adds nothing, so the label then shows the file alone.
    if (_video.duration > 0)
        file += QStringLiteral(" · ") + formatDuration(_video.duration);
    _file->setText(file);
    ui::setTextSize(_file, 12);
    column->addWidget(_file);
    column->addStretch(1);
}
