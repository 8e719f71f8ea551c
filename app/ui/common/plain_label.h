#pragma once
// The interface's label: a QLabel that shows its text as the characters it holds
// (Qt::PlainText). Project and outside data (a project's or a set's name, a brief, a
// title, a channel or file name, an agent's line, an error that quotes them) goes into
// labels as it is, and QLabel's own default guesses rich text from a leading tag: an
// `<img src=…>` there would read a local file, a `width=30000` would break the layout.
// Every label of the screens is one of these; a label that must show markup builds it
// from fixed markup and toHtmlEscaped() pieces and says so where it sets the rich format
// (scripts/check-sources.sh finds any other QLabel and any other rich text format).
#include <QLabel>

namespace ui {

class PlainLabel : public QLabel {
public:
    explicit PlainLabel(QWidget* parent = nullptr) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    explicit PlainLabel(const QString& text, QWidget* parent = nullptr) : PlainLabel(parent) { setText(text); }
};

} // namespace ui
