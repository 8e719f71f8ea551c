#pragma once
// Pieces of the project dialogs: the row of project colours and a channel's publishing
// state as the channel list shows it.
#include "app/models/channel.h"

#include <QWidget>

class QAbstractButton;
namespace publish {
class PublishQueue;
}

// The eleven project colours as 24 px circles, 6 px apart; the circle of `selected` has a
// 2 px ring in the on-surface colour (none when `selected` is outside 0..10). A tap emits
// `changed` with the circle's index; the owner stores it and calls sync.
class ColorPickerRow : public QWidget {
    Q_OBJECT
public:
    explicit ColorPickerRow(int selected = 0, QWidget* parent = nullptr);
    void sync(int selected);
    int selected() const { return _selected; }
    QAbstractButton* circle(int index) const;

Q_SIGNALS:
    void changed(int index);

private:
    int _selected;
    QList<QAbstractButton*> _circles;
};

// "posted by hand", "not connected", "connected · on schedule" or "connected · by button
// only", in the interface language.
QString publishStateOf(const Channel& channel, publish::PublishQueue& queue);
QString publishStateOf(const Channel& channel);
