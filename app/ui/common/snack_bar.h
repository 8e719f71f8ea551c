#pragma once
// Floating snack-bar messages over a window; a message waits for the one showing.
#include <QFrame>
#include <QPointer>
#include <QQueue>
#include <QString>

class QLabel;
class QTimer;

class SnackMessenger : public QObject {
    Q_OBJECT
public:
    // The messenger of a window (created on first use, owned by the window).
    static SnackMessenger& of(QWidget* host);

    // Shows `text` for `ms` milliseconds, after the messages before it.
    void show(const QString& text, int ms = 4000);
    // Hides the message showing now; the next one follows.
    void hideCurrent();

    bool isShowing() const { return bool(_bar); }
    QString currentText() const;
    int pending() const { return int(_queue.size()); }
    QFrame* currentBar() const { return _bar; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit SnackMessenger(QWidget* host);
    void showNext();
    void place();

    struct Message {
        QString text;
        int ms;
    };
    QWidget* _host;
    QQueue<Message> _queue;
    QPointer<QFrame> _bar;
    QLabel* _label = nullptr;
    QTimer* _timer = nullptr;
};

// Shows a snack bar on the window of `context` for `ms` milliseconds.
void snack(QWidget* context, const QString& text, int ms = 4000);
