#pragma once
// Small view elements every screen shares: empty state, section caption, copyable text
// block, filter chip, segmented button, switch row and expandable tile. Each is set
// from its inputs by sync() or its constructor and keeps no other state.
//
// How a screen follows a language or theme switch without a restart:
// - Language: it sets every fixed text (titles, tab texts, tooltips, placeholders, empty
//   states) in one place, its sync() or a retranslate() that ends in sync(), which its
//   constructor calls and which its changeEvent calls on QEvent::LanguageChange. The root
//   window sends that event to every widget at each switch (ui::announceLanguageChange,
//   app_style.h). Nothing there rebuilds a widget that holds user input.
// - Theme: icons from ui::materialIcon without an explicit colour, or with a ui::IconTone,
//   paint in the palette current at each painting (icons.h); colours belong in the
//   theme's style sheet (a `role` property) rather than in a widget's own style sheet,
//   which would keep the colours of the moment it was set. A screen that still colours
//   something from ThemeX in its sync() syncs again on the palette change of a switch.
// Both in one line, with a ui::LookStamp member `_look` (look_stamp.h):
//     void changeEvent(QEvent* e) override { if (_look.changed(e)) sync(); QWidget::changeEvent(e); }
#include <QFrame>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;

namespace ui {

// Sets the font of `w` to `px` logical pixels (the sizes the screens are drawn in) and `weight`.
void setTextSize(QWidget* w, qreal px, QFont::Weight weight = QFont::Normal);

// Sets the style sheet of `w` unless it has that one already: a new style sheet polishes
// the widget again, which a sync that runs at every keystroke should not cost.
void setStyleSheetOnce(QWidget* w, const QString& sheet);

// Shows or hides `w` only when that changes whether it is hidden: a child not hidden under a
// parent not yet shown shows with it, and showing it by hand would polish it and lay it out
// at a size it does not have yet.
void setShown(QWidget* w, bool shown);

// Puts the widgets in `made` that take the focus right after the last such widget at
// `after` (or in it too, with `inside`) in the Tab order: a part made when first shown
// keeps the place it had when the screen made it with the rest.
void keepTabPlace(QWidget* made, QWidget* after, bool inside = false);

// Keeps a plain-text field as tall as its text, from `minLines` to `maxLines` lines (it
// scrolls beyond), the style sheet's padding included; refits when the text, the style or
// the font changes.
void fitToLines(QPlainTextEdit* field, int minLines, int maxLines);

// Centred, at most 420 px wide: an icon, a title, an optional text and an optional action.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyState(QWidget* parent = nullptr);
    // An empty `text` or `action` hides that part.
    void sync(const QString& icon, const QString& title, const QString& text = {},
              const QString& action = {});
    QPushButton* actionButton() const { return _action; }
    QString title() const;
    QString text() const;

private:
    QLabel* _icon;
    QLabel* _title;
    QLabel* _text;
    QPushButton* _action;
};

// A caption in upper case, muted, with an optional trailing widget at the row's end.
class SectionTitle : public QWidget {
    Q_OBJECT
public:
    explicit SectionTitle(const QString& text = {}, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const;

private:
    QLabel* _label;
};

// A tinted panel with a label, selectable text of 1 to `maxLines` lines and a copy button.
// Takes no space at all while the text is empty or white space only.
class CopyBlock : public QFrame {
    Q_OBJECT
public:
    explicit CopyBlock(QWidget* parent = nullptr);
    // `copyName` names the copy button for what it copies ("Copy the title"); empty:
    // "Copy: " and the label.
    void sync(const QString& label, const QString& text, int maxLines = 6, const QString& copyName = {});
    QToolButton* copyButton() const { return _copy; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    bool blank() const;
    QLabel* _label;
    QLabel* _text;
    QToolButton* _copy;
    QString _full;
};

// A checkable chip with a check mark while selected. `switched(on)` follows its state,
// whatever changed it (a click, a key, an accessibility action, a program), except
// `sync`, which shows its owner's value.
class FilterChip : public QPushButton {
    Q_OBJECT
public:
    explicit FilterChip(const QString& text = {}, QWidget* parent = nullptr);
    void sync(const QString& text, bool selected);

Q_SIGNALS:
    void switched(bool on);

private:
    bool _syncing = false;
};

// A row of joined exclusive buttons; `selected(index)` when a segment becomes the selected
// one other than by `sync` (by mouse, key, accessibility action or a program). Tab enters
// it at the selected segment (at the first while none is), the arrows move along it.
class SegmentedButton : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedButton(QWidget* parent = nullptr);
    // Remakes the segments only when the labels change; a `current` outside them selects none.
    void sync(const QStringList& labels, int current);
    int current() const;
    QAbstractButton* segment(int index) const;

Q_SIGNALS:
    void selected(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeInTabChain();
    void keepTabStop();

    QHBoxLayout* _row;
    QButtonGroup* _group;
    QStringList _labels;
    bool _syncing = false;
};

// A toggle switch drawn like a track with a knob.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(36, 20); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A title, an optional muted subtitle and a switch at the right, named by the title;
// `toggled(on)` when the switch changes other than by `sync`.
class SwitchRow : public QWidget {
    Q_OBJECT
public:
    explicit SwitchRow(QWidget* parent = nullptr);
    void sync(const QString& title, const QString& subtitle, bool on, bool enabled = true);
    Switch* control() const { return _switch; }

Q_SIGNALS:
    void toggled(bool on);

private:
    QLabel* _title;
    QLabel* _subtitle;
    Switch* _switch;
    bool _syncing = false;
};

// A header row with a chevron that shows or hides a body widget.
class ExpandableTile : public QFrame {
    Q_OBJECT
public:
    explicit ExpandableTile(QWidget* body, QWidget* parent = nullptr);
    void sync(const QString& title, bool expanded);
    // A muted line under the header, shown collapsed or not; empty hides it.
    void setSubtitle(const QString& text);
    bool expanded() const { return _expanded; }
    QAbstractButton* header() const;

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    QPushButton* _header;
    QLabel* _chevron;
    QLabel* _subtitle;
    QWidget* _body;
    bool _expanded = false;
};

} // namespace ui
