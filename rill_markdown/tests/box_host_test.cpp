/*
 * Drives a box host as a real widget: events are sent to it and the outcome is read from its
 * cursor, its grabbed image and the root box. The same host first shows a paragraph with a link,
 * then a code field, so replacing the root is covered too.
 */
#include "rill_markdown/box_layer.h"
#include "rill_markdown/config.h"
#include "rill_markdown/custom_views/code_field.h"
#include "rill_markdown/shared_render.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

using namespace rill;

TEST(BoxHost, PaintsFollowsTheMouseAndShowsTooltips)
{
    LayoutContext context;
    TextStyle base;
    base.fontSize = 13;
    const RillMarkdownConfig config(base);
    const auto link = buildLinkSpan(context, config, "here", "http://e.com");
    const BoxPtr paragraph = config.getRich(std::make_shared<const TextSpan>(std::nullopt, base, InlineSpans{link}), {.isRoot = true});
    BoxHost host(paragraph, context);
    host.resize(300, host.heightForWidth(300));
    EXPECT_GT(host.height(), 10);
    const QImage before = host.grab().toImage();

    QMouseEvent move(QEvent::MouseMove, QPointF(8, host.height() / 2.0), QPointF(), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Sent synchronously, so cursor and image can be checked at once.
    QApplication::sendEvent(&host, &move);
    EXPECT_EQ(host.cursor().shape(), Qt::PointingHandCursor);
    EXPECT_NE(host.grab().toImage(), before); // the link turned to its hover colour
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&host, &leave);
    EXPECT_EQ(host.grab().toImage(), before);

    auto field = std::make_shared<CodeFieldBox>("sh", "ls", true, CodeBlockStyle().resolve());
    host.setRoot(field);
    host.resize(300, host.heightForWidth(300));
    // Painting comes before the checks, which read the field's laid-out size and button position.
    host.grab();
    EXPECT_EQ(field->size().width(), 300);
    EXPECT_EQ(field->toolTip(field->copyButtonRect().center()), u"Copy code");
}
