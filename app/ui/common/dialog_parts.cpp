/*
 * Assembles modal dialogs from small pieces laid out in one vertical column. dialogColumn comes
 * first, since it installs the layout that the captioned fields, notes and button row are then
 * added to from top to bottom. The link to later calls is by object name: retitleDialog looks the
 * heading and buttons up among the dialog's direct children, so their names and their parent must
 * stay as set here. The widgets belong to their Qt parents, and the returned pointers are for
 * further setup only.
 */
#include "app/ui/common/dialog_parts.h"

#include "app/l10n/tr.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/widgets.h"
#include "app/ui/common/wrapped_label.h"

#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace ui {

QVBoxLayout* dialogColumn(QDialog* dialog, const QString& name, const QString& title, int width,
                          bool closeButton)
{
    dialog->setObjectName(name);
    // Closing deletes the dialog together with its column and child widgets, so a pointer kept to
    // any of them is dangling afterwards.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(title);
    // A positive width sets both the minimum and the maximum; zero or less leaves the width to the
    // layout.
    if (width > 0)
        dialog->setFixedWidth(width);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* heading = new ui::PlainLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setProperty("role", "title");
    heading->setWordWrap(true);
    auto* row = new QHBoxLayout;
    // The stretch gives the heading all the spare width, which pushes the close button to the
    // right edge.
    row->addWidget(heading, 1);
    if (closeButton) {
        auto* close = new QToolButton(dialog);
        close->setObjectName(QStringLiteral("closeButton"));
        close->setIcon(materialIcon(QStringLiteral("close"), 20));
        close->setToolTip(l10n::tr(QStringLiteral("Закрыть"), QStringLiteral("Close")));
        close->setAutoRaise(true);
        close->setCursor(Qt::PointingHandCursor);
        QObject::connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
        // Aligned to the top, the button stays level with the first line when a long title wraps.
        row->addWidget(close, 0, Qt::AlignTop);
    }
    column->addLayout(row);
    return column;
}

void retitleDialog(QDialog* dialog, const QString& title)
{
    dialog->setWindowTitle(title);
    // Each part is optional here: a dialog without a close button or action row just skips that
    // step. The confirming button is not touched, so its text is left to the caller.
    if (auto* heading = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"), Qt::FindDirectChildrenOnly))
        heading->setText(title);
    if (auto* close = dialog->findChild<QToolButton*>(QStringLiteral("closeButton"), Qt::FindDirectChildrenOnly))
        close->setToolTip(l10n::tr(QStringLiteral("Закрыть"), QStringLiteral("Close")));
    if (auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"), Qt::FindDirectChildrenOnly))
        cancel->setText(l10n::tr(QStringLiteral("Отмена"), QStringLiteral("Cancel")));
}

void fitDialogToWindow(QDialog* dialog, QSize most)
{
    constexpr int edge = 32;
    QSize size = most;
    // For example, 900 by 700 over a window of 800 by 600 becomes 736 by 536, as 64 comes off each
    // dimension. With no parent the full size is used.
    if (const QWidget* over = dialog->parentWidget())
        size = size.boundedTo(over->window()->size() - QSize(2 * edge, 2 * edge));
    dialog->resize(size);
    // The cap is the requested size, not the reduced one, so the dialog can still grow if it
    // opened smaller.
    dialog->setMaximumSize(most);
}

QLabel* addCaptioned(QVBoxLayout* column, const QString& caption, QWidget* field)
{
    auto* label = new ui::PlainLabel(caption, field->parentWidget());
    label->setBuddy(field); // the field's accessible name
    label->setProperty("role", "muted");
    setTextSize(label, 12);
    // An inner layout holds the caption 4 pixels from its field, whatever spacing the column puts
    // between its items.
    auto* pair = new QVBoxLayout;
    pair->setSpacing(4);
    pair->addWidget(label);
    pair->addWidget(field);
    column->addLayout(pair);
    return label;
}

QLineEdit* pathField(const QString& path, const QString& name, QWidget* parent)
{
    auto* field = new QLineEdit(path, parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    field->setFont(mono);
    // A line edit starts with its cursor after the text, which would scroll a long path to its
    // end; this shows the beginning.
    field->setCursorPosition(0);
    return field;
}

QLabel* noteLabel(const QString& text, QWidget* parent, int lines)
{
    auto* label = new ui::WrappedLabel(text, parent);
    label->setProperty("role", "muted");
    setTextSize(label, 12);
    // Computed once, after the text size is set: 3 lines with a spacing of 15 give a cap of 45
    // pixels. A later font change does not update it.
    if (lines > 0)
        label->setMaximumHeight(lines * label->fontMetrics().lineSpacing());
    return label;
}

QString dataFolderNote()
{
    return l10n::tr(QStringLiteral("Продукт и всё, что Clipforge для него делает, — в одной папке. База, тексты и ролики "
                                   "лежат в .clipforgenorvik внутри неё и оттуда же уходят на Яндекс Диск; файлы продукта "
                                   "агент только читает."),
                    QStringLiteral("The product and everything Clipforge makes for it live in one folder. The database, "
                                   "texts and videos are kept in .clipforgenorvik inside it and are synced to Yandex Disk "
                                   "from there; the agent only reads the product files."));
}

QPushButton* addActions(QDialog* dialog, QVBoxLayout* column, const QString& ok)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(l10n::tr(QStringLiteral("Отмена"), QStringLiteral("Cancel")), dialog);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("role", "text");
    auto* confirm = new QPushButton(ok, dialog);
    confirm->setObjectName(QStringLiteral("okButton"));
    confirm->setProperty("role", "filled");
    confirm->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(confirm);
    // The row lands below whatever the column holds at this moment, so the other content has to be
    // added first.
    column->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Only Cancel is connected here. Pressing the confirming button leaves the dialog open until
    // the caller's handler closes it, which leaves room to check the input first.
    return confirm;
}

} // namespace ui
