#pragma once
// The controls of a screen or dialog that assistive technology cannot name, found by
// walking its widgets, in one language or in both with a live switch between them.
#include "app/l10n/tr.h"
#include "app/ui/common/accessible_names.h"
#include "app/ui/common/app_style.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTextEdit>
#include <QWidget>

namespace ui_testing {

// Whether the user works `w`: whatever takes the focus from the keyboard, and the
// buttons, fields, lists and sliders that leave the keyboard to their screen. A plain
// scroll area is a frame and a scroll bar part of its field; a widget whose focus goes to
// another is named through that one.
inline bool isControl(const QWidget* w)
{
    if (w->metaObject() == &QScrollArea::staticMetaObject || qobject_cast<const QScrollBar*>(w) || w->focusProxy())
        return false;
    if (qobject_cast<const QLineEdit*>(w) && qobject_cast<const QAbstractSpinBox*>(w->parentWidget()))
        return false; // a spin box's own text, named with the box
    return (w->focusPolicy() & Qt::TabFocus) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QAbstractItemView*>(w);
}

// "Class#objectName" of every control shown under `root`, enabled or not, and of `root`
// itself when it is a dialog, whose accessible name is empty.
inline QStringList unnamedControls(QWidget* root)
{
    QStringList out;
    const auto note = [&out](QWidget* w) {
        if (ui::accessibleNameOf(w).trimmed().isEmpty())
            out << QString::fromLatin1(w->metaObject()->className()) + u'#' + w->objectName();
    };
    if (qobject_cast<QDialog*>(root))
        note(root);
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->isVisibleTo(root) && !w->isWindow() && isControl(w))
            note(w);
    return out;
}

// unnamedControls in English and then, switched live, in Russian, each marked with its
// language; English comes back after.
inline QStringList unnamedInBothLanguages(QWidget* root)
{
    QStringList out;
    for (const bool ru : {false, true}) {
        l10n::setUiRu(ru);
        ui::announceLanguageChange();
        QApplication::processEvents();
        for (const QString& name : unnamedControls(root))
            out << name + (ru ? QStringLiteral(" (ru)") : QStringLiteral(" (en)"));
    }
    l10n::setUiRu(false);
    ui::announceLanguageChange();
    QApplication::processEvents();
    return out;
}

} // namespace ui_testing
