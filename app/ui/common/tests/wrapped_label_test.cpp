// The wrapped label's remembered heights are QLabel's own: for any order of widths, and
// after each change that QLabel's height depends on.
#include "app/ui/common/wrapped_label.h"

#include <QFont>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The heights of a fresh QLabel set up as `label` is.
int labelHeight(const ui::WrappedLabel& label, int width)
{
    ui::PlainLabel plain(QStringLiteral("-")); // a text label, also when the text is empty
    plain.setText(label.text());
    plain.setWordWrap(true);
    plain.setFont(label.font());
    plain.setMargin(label.margin());
    plain.setIndent(label.indent());
    plain.setContentsMargins(label.contentsMargins());
    plain.setMinimumSize(label.minimumSize());
    return plain.heightForWidth(width);
}

TEST(WrappedLabel, HeightsAreQLabelsForEveryOrderOfWidthsAndAfterEachChange)
{
    const QString longText = QStringLiteral("Videos at 10:00 · shorts at 12:00 · connected · on schedule, and a few "
                                            "more words so that it wraps onto further lines");
    const QList<int> widths = {900, 400, 60, 0, 1, 250, 900, 3000, 120, 400, 60};
    const QList<std::pair<const char*, std::function<void(ui::WrappedLabel&)>>> changes = {
        {"as made", [](ui::WrappedLabel&) {}},
        {"short text", [](ui::WrappedLabel& l) { l.setText(QStringLiteral("Not connected")); }},
        {"two paragraphs", [](ui::WrappedLabel& l) { l.setText(QStringLiteral("One line\nand another one")); }},
        {"long text again", [longText](ui::WrappedLabel& l) { l.setText(longText); }},
        {"bigger font",
         [](ui::WrappedLabel& l) {
             QFont f = l.font();
             f.setPointSizeF(f.pointSizeF() * 1.6);
             l.setFont(f);
         }},
        {"margin", [](ui::WrappedLabel& l) { l.setMargin(7); }},
        {"indent", [](ui::WrappedLabel& l) { l.setIndent(30); }},
        {"contents margins", [](ui::WrappedLabel& l) { l.setContentsMargins(10, 3, 25, 4); }},
        {"minimum height", [](ui::WrappedLabel& l) { l.setMinimumSize(0, 80); }},
        {"empty", [](ui::WrappedLabel& l) { l.setText({}); }},
    };
    ui::WrappedLabel label(longText);
    for (const auto& [name, change] : changes) {
        change(label);
        for (int width : widths)
            EXPECT_EQ(label.heightForWidth(width), labelHeight(label, width)) << name << " at " << width;
    }
}

TEST(WrappedLabel, WrapsAndGrowsWhenNarrower)
{
    ui::WrappedLabel label(QStringLiteral("a few words that do not fit in a narrow column at all"));
    EXPECT_TRUE(label.wordWrap());
    EXPECT_TRUE(label.hasHeightForWidth());
    EXPECT_GT(label.heightForWidth(60), label.heightForWidth(2000));
    EXPECT_EQ(label.heightForWidth(2000), label.heightForWidth(4000));
}

} // namespace
