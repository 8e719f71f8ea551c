#pragma once
// The dialog behind showChannelDialog: a channel's platform, name, link and the default
// times of its videos and shorts. It stores nothing; `channel()` is the answer once it
// has been accepted.
#include "app/models/channel.h"

#include <QDialog>
#include <optional>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

class ChannelDialog : public QDialog {
public:
    enum class Time { video, shorts };

    // A new channel (none given) starts as YouTube at 18:00 and 19:00.
    explicit ChannelDialog(std::optional<models::Channel> channel, QWidget* parent = nullptr);

    // Asks for the time through the kit's time picker, starting at the stored time (18:00
    // when it does not read as "HH:MM"); a dismissed picker changes nothing.
    QCoro::Task<void> pickTime(Time which);
    // Accepts with the trimmed name and link; does nothing while the name is blank.
    void save();

    const models::Channel& channel() const { return _channel; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // Sets the fixed texts in the interface language, then syncs.
    void retranslate();
    void sync();

    bool _editing;
    models::Channel _channel;
    QComboBox* _platform;
    QLineEdit* _name;
    QLineEdit* _link;
    QPushButton* _videoTime;
    QPushButton* _shortTime;
    QLabel* _platformCaption;
    QLabel* _nameCaption;
    QLabel* _linkCaption;
    QPushButton* _save;
};

} // namespace ui
