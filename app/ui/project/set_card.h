#pragma once
// One set's card in the project screen's list: poster, title, language · date · template,
// the status chip with the queue's place or the run's start, video and shorts marks, and
// the run's latest progress line while it runs. The card is painted by a delegate of the
// set list (set_list.h); nothing of it is a widget.
#include "app/models/set_status.h"
#include "app/models/set_video.h"
#include "app/models/video_set.h"
#include "app/ui/common/row_list_view.h"

#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QString>
#include <functional>

namespace promo {
class SetQueue;
} // namespace promo

namespace ui {

class ListPosters;

struct SetCardData {
    QString setId;
    QString title;
    QString info;     // "English · 15.12 · Launch"
    QString made;     // the time of day the set was made, "14:05": tells two sets of a day apart
    models::SetStatus status = models::SetStatus::queued;
    QString label;    // replaces the chip's label when not empty
    bool hasMain = false;
    int shorts = 0;
    QString progress; // the run's latest line, while it runs
    QString poster;
    bool selected = false;
    bool operator==(const SetCardData&) const = default;

    // What assistive technology reads for the card: its title, its line and when it was made.
    QString name() const { return title + QStringLiteral(", ") + info + QStringLiteral(", ") + made; }
};

// The card of `set` as the set queue sees it now. `templateName` is the set's template's
// name (the id when no prompt library is loaded).
SetCardData setCardData(const QString& project, const models::VideoSet& set, const QList<models::SetVideo>& videos,
                        const promo::SetQueue& queue, const QString& templateName, bool selected);

// A row of the set list: the card and what its layout measured of it (kept while the card
// stays the same; not part of the comparison).
struct SetCardRow {
    SetCardData card;
    mutable qreal titleWidth = -1; // the title's width on one line; -1 until measured
    mutable bool titleBreaks = false; // a line can break inside it at a space before a word
    mutable int linesWidth = -1; // the width `lines` was counted at, when the rule above could not tell
    mutable int lines = 1;

    bool operator==(const SetCardRow& other) const { return card == other.card; }
};

// Paints the cards of a set list as the card looks: 8 px inside its rounded box, the
// poster 84 px wide at the left, the column of texts beside it; the selected card tinted
// with the primary colour, the current card of a focused list ringed. Cards stand 8 px
// apart: each row but the last keeps that gap below its card.
class SetCardDelegate : public RowDelegate {
    Q_OBJECT
public:
    static constexpr int gap = 8;

    // `posters` gives the posters; `spinning` runs when a running set's card is painted
    // (its ring turns while it shows).
    SetCardDelegate(ListPosters* posters, std::function<void()> spinning, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The card's box within its row's rectangle (the row without its gap).
    static QRect cardRect(const QRect& row, const QModelIndex& index);
    // The angle of the running sets' rings now, in degrees.
    static int ringAngle();

protected:
    QSize rowSize(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Fonts {
        QFont base; // what they were made from
        QFont title, info, chip, count, progress;
        QFontMetricsF titleMetrics{QFont()};
        int titleLine = 0, infoLine = 0, progressLine = 0, chipHeight = 0, countHeight = 0;
    };
    const Fonts& fonts(const QFont& base) const;
    int titleLines(const SetCardRow& row, int width) const;
    int cardHeight(const SetCardRow& row, int width, const Fonts& f) const;

    ListPosters* _posters;
    std::function<void()> _spinning;
    mutable Fonts _fonts;
};

} // namespace ui
