#pragma once
// `RillMarkdown`: the markdown view of a whole text. For now it shows the source as plain
// text that wraps at the view's width and can be selected with the mouse and keyboard.
#include <QWidget>

class QLabel;

namespace rill {

class RillMarkdown : public QWidget {
    Q_OBJECT
public:
    // `fontSize`: the base text size in logical pixels (drawn at 96 dots per inch); `direction`: the text direction.
    explicit RillMarkdown(const QString& source, qreal fontSize = 13,
                          Qt::LayoutDirection direction = Qt::LeftToRight, QWidget* parent = nullptr);

    const QString& source() const { return _source; }
    // The text as shown.
    QString text() const;

private:
    QString _source;
    QLabel* _label;
};

} // namespace rill
