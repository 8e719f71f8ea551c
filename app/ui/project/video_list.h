#pragma once
// The Videos tab's list of a set's videos: a model of one entry per video in the set's
// order, kept in place row by row as the set's videos change, and the view in the tab's
// scrolling column that paints the entries: the poster (40 wide for a short, 72 for a
// main video), the kind, the title on at most two lines and the duration; the shown
// video's entry tinted with the primary colour. Only the entries on screen are painted
// and look at their posters. A click on an entry, or Enter or Space on the current one,
// chooses its video; the list is one Tab stop whose arrows move between the entries, each
// named for assistive technology by its kind and title.
#include "app/models/set_video.h"
#include "app/ui/common/column_list_view.h"
#include "app/ui/common/row_model.h"

#include <QFont>

namespace ui {

class ListPosters;

struct VideoEntry {
    models::SetVideo video;
    QString poster; // the poster's text as the set's folder resolves it
    bool shown = false;
    // The entry's height as its delegate measured it, at a width and with its fonts (kept
    // while the entry stays the same; not part of the comparison).
    mutable int measuredWidth = -1;
    mutable int measuredFonts = -1;
    mutable int measuredHeight = 0;

    bool operator==(const VideoEntry& other) const
    {
        return video == other.video && poster == other.poster && shown == other.shown;
    }

    // "Short 3" / "Main video" in the interface language.
    QString kind() const;
    // The title, or the vid when it has none.
    QString title() const;
};

class VideoListModel final : public RowModel<VideoEntry> {
    Q_OBJECT
public:
    static constexpr int vidRole = Qt::UserRole;

    explicit VideoListModel(QObject* parent = nullptr);
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The kind texts changed with the language: every row's name and look.
    void retranslate();
};

class VideoListView final : public ColumnListView {
    Q_OBJECT
public:
    static constexpr int gap = 2; // between two entries

    explicit VideoListView(QWidget* parent = nullptr);

    VideoListModel* entries() const { return _model; }
    ListPosters* posters() const { return _posters; }
    // Makes the video's entry the current one (where the keyboard goes on from).
    void setCurrentVideo(const QString& vid);
    // The least height the entries take in a column (their posters, padding and gaps),
    // whatever their titles.
    static int leastHeight(const QList<VideoEntry>& entries);

    QRect hitRect(const QModelIndex& index) const override;

Q_SIGNALS:
    void picked(const QString& vid);

protected:
    void changeEvent(QEvent* event) override;

private:
    VideoListModel* _model;
    ListPosters* _posters;
};

// Paints the entries as their widgets looked: 6 px inside a box rounded by 8 px, the
// poster at the top left, 8 px from the column of texts.
class VideoEntryDelegate final : public RowDelegate {
    Q_OBJECT
public:
    VideoEntryDelegate(ListPosters* posters, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The entry's box within its row's rectangle (the row without its gap).
    static QRect entryRect(const QRect& row, const QModelIndex& index);

protected:
    QSize rowSize(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The entry's height when measured, else the height the first entry of its kind (and
    // with a duration or not) was measured at, at the same width and fonts.
    QSize roughSize(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    struct Fonts {
        QFont base;
        QFont kind, title, duration;
    };
    struct Sample {
        int width = -1;
        int fonts = -1;
        int height = 0;
    };
    const Fonts& fonts(const QFont& base) const;
    int textWidth(const VideoEntry& entry, const QStyleOptionViewItem& option) const;
    Sample& sampleOf(const VideoEntry& entry) const;

    ListPosters* _posters;
    mutable Fonts _fonts;
    mutable int _fontsMade = 0; // how many times the fonts were made: the entries' measures follow them
    mutable Sample _samples[4]; // by kind, and with a duration or not
};

} // namespace ui
