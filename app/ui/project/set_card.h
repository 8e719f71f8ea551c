#pragma once
// One set's card in the project screen's list: poster, title, language · date · template,
// the status chip with the queue's place or the run's start, video and shorts marks, and
// the run's latest progress line while it runs. A click, or Enter or Space while it has
// the focus (a Tab stop named by its title and line), taps it.
#include "app/models/set_status.h"
#include "app/models/set_video.h"
#include "app/models/video_set.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
namespace ui {

class ElidedLabel;

} // namespace ui
namespace promo {
class SetQueue;
} // namespace promo

namespace ui {

class PosterBox;
class StatusChip;

struct SetCardData {
    QString setId;
    QString title;
    QString info;     // "English · 15.12 · Launch"
    models::SetStatus status = models::SetStatus::queued;
    QString label;    // replaces the chip's label when not empty
    bool hasMain = false;
    int shorts = 0;
    QString progress; // the run's latest line, while it runs
    QString poster;
    bool selected = false;
    bool operator==(const SetCardData&) const = default;
};

// The card of `set` as the set queue sees it now. `templateName` is the set's template's
// name (the id when no prompt library is loaded).
SetCardData setCardData(const QString& project, const models::VideoSet& set, const QList<models::SetVideo>& videos,
                        const promo::SetQueue& queue, const QString& templateName, bool selected);

class SetCard : public QWidget {
    Q_OBJECT
public:
    explicit SetCard(QWidget* parent = nullptr);
    void sync(const SetCardData& data);
    const SetCardData& data() const { return _data; }
    ui::StatusChip* chip() const { return _chip; }
    ui::PosterBox* poster() const { return _poster; }

Q_SIGNALS:
    void tapped(const QString& setId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SetCardData _data;
    ui::PosterBox* _poster;
    ElidedLabel* _title;
    ElidedLabel* _info;
    ui::StatusChip* _chip;
    QLabel* _video;
    QLabel* _phone;
    QLabel* _shorts;
    ElidedLabel* _progress;
};

} // namespace ui
