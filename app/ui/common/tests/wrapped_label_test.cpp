// The wrapped label's remembered sizes are QLabel's own: for any order of widths, for labels
// alike, and after each change that QLabel's sizes depend on.
#include "app/ui/common/wrapped_label.h"

#include <QFont>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A fresh QLabel set up as `label` is.
void setUpAs(ui::PlainLabel& plain, const ui::WrappedLabel& label)
{
    plain.setText(QStringLiteral("-")); // a text label, also when the text is empty
    plain.setText(label.text());
    plain.setWordWrap(true);
    plain.setFont(label.font());
    plain.setMargin(label.margin());
    plain.setIndent(label.indent());
    plain.setContentsMargins(label.contentsMargins());
    plain.setMinimumSize(label.minimumSize());
}

// The expected height comes from a label built anew for each call, so nothing measured at an
// earlier width can slip into it.
int labelHeight(const ui::WrappedLabel& label, int width)
{
    ui::PlainLabel plain;
    setUpAs(plain, label);
    return plain.heightForWidth(width);
}

TEST(WrappedLabel, HeightsAreQLabelsForEveryOrderOfWidthsAndAfterEachChange)
{
    const QString longText = QStringLiteral("Videos at 10:00 · shorts at 12:00 · connected · on schedule, and a few "
                                            "more words so that it wraps onto further lines");
    // The widths go down and up, and 900, 400 and 60 come twice with others between them, so a
    // remembered height must be found again under its own width. 0 and 1 are narrower than a word.
    const QList<int> widths = {900, 400, 60, 0, 1, 250, 900, 3000, 120, 400, 60};
    // The changes add up, since both labels live through the whole list: "margin" is measured with
    // the long text and the bigger font still set, and "empty" with the minimum height of 80.
    // Moving an entry changes what the later ones test.
    const QList<std::pair<const char*, std::function<void(ui::WrappedLabel&)>>> changes = {
        {"as made", [](ui::WrappedLabel&) {}},
        {"short text", [](ui::WrappedLabel& l) { l.setText(QStringLiteral("Not connected")); }},
        {"two paragraphs", [](ui::WrappedLabel& l) { l.setText(QStringLiteral("One line\nand another one")); }},
        {"long text again", [longText](ui::WrappedLabel& l) { l.setText(longText); }},
        {"bigger font",
         [](ui::WrappedLabel& l) {
             QFont f = l.font();
             // Needs a font sized in points: for one sized in pixels pointSizeF() is -1.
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
    ui::WrappedLabel alike(longText); // takes what the first measured
    for (const auto& [name, change] : changes) {
        // Both labels change before either is measured, so the heights of `label` stand for
        // `alike` too.
        change(label);
        change(alike);
        for (int width : widths) {
            EXPECT_EQ(label.heightForWidth(width), labelHeight(label, width)) << name << " at " << width;
            EXPECT_EQ(alike.heightForWidth(width), labelHeight(label, width)) << name << " at " << width;
        }
        // True for the last two entries: the minimum of 0 × 80 set by "minimum height" stays for
        // "empty". Their heights are compared above, their hints are not.
        if (label.minimumSize() != QSize(0, 0))
            continue; // QLabel itself keeps its hints across a change of its minimum size
        ui::PlainLabel plain;
        setUpAs(plain, label);
        EXPECT_EQ(label.sizeHint(), plain.sizeHint()) << name;
        EXPECT_EQ(alike.minimumSizeHint(), plain.minimumSizeHint()) << name;
    }
}

TEST(WrappedLabel, WrapsAndGrowsWhenNarrower)
{
    ui::WrappedLabel label(QStringLiteral("a few words that do not fit in a narrow column at all"));
    EXPECT_TRUE(label.wordWrap());
    EXPECT_TRUE(label.hasHeightForWidth());
    EXPECT_GT(label.heightForWidth(60), label.heightForWidth(2000));
    // Both widths hold the text on one line, so the extra width changes nothing.
    EXPECT_EQ(label.heightForWidth(2000), label.heightForWidth(4000));
}

} // namespace
