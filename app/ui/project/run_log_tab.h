#pragma once
// The Log tab of a set view: the newest lines of the set's run log, coloured by their
// leading symbol, following new lines while the set's agent works, and a field that
// asks the agent to revise the set. The list is made when the log first has lines: a set
// that waits shows only the empty state.
#include "app/data/project_store.h"
#include "app/models/set_status.h"
#include "app/ui/common/look_stamp.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QPlainTextEdit;
class QStackedLayout;
class QTimer;
class QPushButton;

namespace ui {

class EmptyState;

} // namespace ui

namespace project_detail {

class LogView : public QWidget {
    Q_OBJECT
public:
    // Within this distance of the end (logical pixels) the list follows new lines.
    static constexpr int followSlack = 40;

    using SendCallback = std::function<void(const QString& text)>;

    // `status`: the set's status in the queue; queued or running is live (the field waits).
    // `onSend` gets a trimmed, non-empty text.
    LogView(QString projectDir, QString setId, models::SetStatus status, SendCallback onSend, QWidget* parent = nullptr);

    // New values from the set view's rebuild: reads the log again.
    void sync(models::SetStatus status);
    // Reads the newest lines; nothing changes when the count and the newest line match.
    void load();
    // Sends the field's text (trimmed; blanks send nothing).
    void send();

    // The colour of a line by its leading symbol.
    static QColor colorOf(const QString& line);

    const QList<data::LogLine>& lines() const { return _lines; }
    // The list of lines; made when the log first has lines (or when asked for).
    QPlainTextEdit* list();
    QPlainTextEdit* field() const { return _field; }
    QPushButton* sendButton() const { return _send; }
    // Height of one line of the list, for turning its line steps into pixels.
    int linePitch() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A language or theme switch: the texts and the lines' colours anew, at the same place.
    void changeEvent(QEvent* event) override;

private:
    void render();
    // The list of lines, made now if it is not yet.
    QPlainTextEdit* ensureList();
    void syncInput();
    QString waitHint() const;
    bool runsElsewhere() const;

    QString _projectDir;
    QString _setId;
    ui::LookStamp _look;
    models::SetStatus _status;
    bool _live;
    bool _fontSet = false; // the list's font
    SendCallback _onSend;
    QList<data::LogLine> _lines;
    bool _loaded = false;

    QStackedLayout* _stack;
    ui::EmptyState* _empty;
    QPlainTextEdit* _list = nullptr;
    QPlainTextEdit* _field;
    QPushButton* _send;
    QTimer* _timer;
};

} // namespace project_detail
