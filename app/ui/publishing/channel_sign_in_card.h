#pragma once
// The pending sign-in card of the channel connection screen: while a browser sign-in
// waits anywhere in the program, it explains what happens (the receiver listens, or it
// could not open its address and a connection error in the browser is expected) and takes
// the address the browser ended on. "Accept" and Enter hand it to the sign-in, "Cancel
// sign-in" ends it; both stay usable while the screen is busy.
#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
namespace publish {
struct PendingOAuth;
}

namespace ui {

class ChannelSignInCard : public QFrame {
    Q_OBJECT
public:
    explicit ChannelSignInCard(QWidget* parent = nullptr);

    // Shows the card for `pending` (hidden when null) and `platform` (its name in the
    // interface language); `hint` is the field's error line (hidden when empty).
    void sync(const publish::PendingOAuth* pending, const QString& platform, const QString& hint);
    QLineEdit* field() const { return _field; }
    QLabel* explanation() const { return _text; }

    // The explanation for a receiver that listens or not.
    static QString explain(bool listening, const QString& platform, const QString& redirect);

Q_SIGNALS:
    void accepted();
    void cancelled();

private:
    QLabel* _text;
    QLabel* _label;
    QLineEdit* _field;
    QLabel* _hint;
    QPushButton* _accept;
    QPushButton* _cancel;
};

} // namespace ui
