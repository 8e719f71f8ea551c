#pragma once
// Floating notices at the bottom of a host widget (the main window, or a dialog that
// shows notices). Hosts are made explicitly with SnackHost::install; a widget without a
// host among itself and its ancestors gets no notices.
//
// Two paths: `snack` replaces the notice showing (it leaves at once) and stays 3 s;
// `queueNotice` waits for the notices before it (the set-finished notice, 6 s).
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>

class QLabel;
class QTimer;

namespace ui {

inline constexpr int snackMs = 3000;

class SnackHost : public QObject {
    Q_OBJECT
public:
    // Makes `widget` a host of notices (idempotent); the host is owned by the widget.
    static SnackHost& install(QWidget* widget);
    // The host of `context`: the nearest one on it or its ancestors, else null.
    static SnackHost* of(const QWidget* context);

    // Shows `text` for `ms` at once; the notice showing leaves at once.
    void replace(const QString& text, int ms = snackMs);
    // Shows `text` for `ms` after the queued notices and the one showing.
    void enqueue(const QString& text, int ms);
    // Hides the notice showing; the next queued one follows.
    void hideCurrent();
    // Notices sit above `floor` (a dialog's button row) instead of over it.
    void keepAbove(QWidget* floor);

    bool isShowing() const { return bool(_bar); }
    QString currentText() const;
    int pending() const { return int(_queue.size()); }
    QFrame* currentBar() const { return _bar; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SnackHost(QWidget* host);
    void showNow(const QString& text, int ms);
    void dropBar();
    void place();

    struct Message {
        QString text;
        int ms;
    };
    QWidget* _host;
    QPointer<QWidget> _floor;
    QQueue<Message> _queue;
    QPointer<QFrame> _bar;
    QLabel* _label = nullptr;
    QTimer* _timer = nullptr;
};

// A short result of the user's action: replaces the notice showing, stays 3 s.
// Does nothing when `context` is null or has no host.
void snack(const QWidget* context, const QString& text);

// A notice that waits its turn and stays `ms` (the set-finished notice).
void queueNotice(const QWidget* context, const QString& text, int ms);

} // namespace ui
