#pragma once
// Tests of plain text: a hostile text for every project text field (markup naming a
// picture on disk 900 px tall, and a picture 30000 px wide), and a probe of what a screen
// makes of it. A label that took the text as markup would read the file (900 px tall) or
// lay out 30000 px; one that shows it as plain text shows its characters.
#include "app/ui/common/plain_tooltips.h"
#include "testing/base/test_support.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QToolTip>
#include <QWidget>
#include <gtest/gtest.h>

namespace ui_testing {

// A picture file on disk for hostile texts to name, made in `folder`.
inline QString hostilePicture(const QString& folder)
{
    const QString path = folder + QStringLiteral("/secret.png");
    QImage image(60, 900, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(path);
    return path;
}

// The text put in a project field named `field`: markup naming `picture`.
inline QString hostileText(const QString& field, const QString& picture)
{
    return QStringLiteral("<img src=\"%1\"><img width=30000 height=1><b>%2</b>").arg(picture, field);
}

struct PlainTextProbe {
    QStringList shown; // the labels and tooltips holding a hostile text
    QStringList rich;  // those of them that take it as markup
};

// Every label and tooltip under `root` (shown) holding a hostile text.
inline PlainTextProbe probePlainText(QWidget* root)
{
    ui::installPlainToolTips(); // as the program's style does
    PlainTextProbe out;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (auto* label = qobject_cast<QLabel*>(w); label && label->text().contains(u"<img", Qt::CaseInsensitive)) {
            const QString name = QStringLiteral("label %1 \"%2\"").arg(label->objectName(), label->text());
            out.shown << name;
            const QSize hint = label->sizeHint();
            if (label->textFormat() != Qt::PlainText || hint.height() >= 900 || hint.width() >= 30000)
                out.rich << name;
        }
        if (w->toolTip().contains(u"<img", Qt::CaseInsensitive) && w->isVisible()) {
            const QString name = QStringLiteral("tooltip of %1 \"%2\"").arg(w->objectName(), w->toolTip());
            out.shown << name;
            QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), w->mapToGlobal(QPoint(1, 1)));
            QApplication::sendEvent(w, &help);
            if (!QToolTip::text().contains(u"&lt;img", Qt::CaseInsensitive))
                out.rich << name;
            QToolTip::hideText();
        }
        // An item view's tooltips come from its model, one an item.
        auto* view = qobject_cast<QAbstractItemView*>(w);
        if (!view || !view->model() || !view->isVisible())
            continue;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            const QString tip = index.data(Qt::ToolTipRole).toString();
            const QRect at = view->visualRect(index);
            if (!tip.contains(u"<img", Qt::CaseInsensitive) || !at.intersects(view->viewport()->rect()))
                continue;
            const QString name = QStringLiteral("tooltip of %1's row %2 \"%3\"").arg(view->objectName()).arg(row).arg(tip);
            out.shown << name;
            QHelpEvent help(QEvent::ToolTip, at.center(), view->viewport()->mapToGlobal(at.center()));
            QApplication::sendEvent(view->viewport(), &help);
            if (!QToolTip::text().contains(u"&lt;img", Qt::CaseInsensitive))
                out.rich << name;
            QToolTip::hideText();
        }
    }
    return out;
}

// What `root` shows of the hostile texts: at least `atLeast` labels and tooltips, none of
// them as markup.
inline void expectPlainText(QWidget* root, const char* where, int atLeast)
{
    QApplication::processEvents();
    const PlainTextProbe probe = probePlainText(root);
    EXPECT_EQ(probe.rich, QStringList()) << where;
    EXPECT_GE(probe.shown.size(), atLeast) << where << ": " << probe.shown.join(u'\n').toStdString();
}

} // namespace ui_testing
