#pragma once
// One job of the posting queue view: the poster in a 64 px column, the title, the
// channel and project line, the status text (cut after a few lines), an optional progress
// bar, and trailing controls (a text button, the link and remove icons). The whole tile is
// pressable: a click, or Enter or Space while it has the focus (a Tab stop named by its
// title, line and status). sync() updates the widgets in place.
#include "app/ui/common/look_stamp.h"

#include <QColor>
#include <QFrame>
#include <optional>

namespace ui {

class ElidedLabel;

} // namespace ui
class QHBoxLayout;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace ui {

class PosterBox;

struct QueueTileLook {
    enum class Tone { muted, primary, red };

    QString poster;
    bool vertical = false;
    QString title;
    QString subtitle;
    QString status;
    Tone tone = Tone::muted;
    bool bar = false;                // the linear progress bar under the status
    std::optional<double> barValue;  // spinning when none or 0
    QString action;                  // the text button ("Post", "Retry", "Now"); empty: none
    bool link = false;               // the open-on-the-platform icon
    bool remove = false;             // the remove-from-the-queue icon

    bool operator==(const QueueTileLook&) const = default;
};

class QueueTile : public QFrame {
    Q_OBJECT
public:
    // `statusLines`: the most lines of the status text (2 in the popup, 4 on the page).
    explicit QueueTile(int statusLines, QWidget* parent = nullptr);
    void sync(const QueueTileLook& look);
    const QueueTileLook& look() const { return _look; }

    ElidedLabel* statusLabel() const { return _status; }
    QProgressBar* bar() const { return _bar; }
    QPushButton* actionButton() const { return _action; }
    QToolButton* linkButton() const { return _link; }
    QToolButton* removeButton() const { return _remove; }

Q_SIGNALS:
    void opened();
    void actionPressed();
    void linkPressed();
    void removePressed();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    QColor toneColor() const;

    QueueTileLook _look;
    bool _synced = false;
    ui::LookStamp _stamp;
    ui::PosterBox* _poster;
    ElidedLabel* _title;
    ElidedLabel* _subtitle;
    ElidedLabel* _status;
    QProgressBar* _bar;
    QPushButton* _action;
    QToolButton* _link;
    QToolButton* _remove;
};

} // namespace ui
