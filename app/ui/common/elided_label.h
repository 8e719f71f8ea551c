#pragma once
// A text of one or a few lines that wraps at word breaks and ends with an ellipsis when
// it does not fit. Unlike QLabel it asks for no minimum width, so a row can shrink it.
#include <QWidget>

class QFont;

namespace ui {

// The lines of `text` in `font` at `width` as an ElidedLabel of `maxLines` lines draws
// them: wrapped at word breaks, the last one perhaps cut with "…" (a painted row uses it
// to look like the label).
QStringList elidedLines(const QString& text, const QFont& font, int width, int maxLines);

class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    enum class Tone { normal, muted, faint };

    explicit ElidedLabel(QWidget* parent = nullptr, int maxLines = 1, Tone tone = Tone::normal);
    void setText(const QString& text);
    QString text() const { return _text; }
    // The lines as drawn at the current width, the last one perhaps cut with "…".
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return _maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QStringList linesAt(int width) const;

    QString _text;
    int _maxLines;
    Tone _tone;
};

} // namespace ui
