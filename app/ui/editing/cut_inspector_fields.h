#pragma once
// The small input elements of the cut screen's inspector:
//  - NumField: a labelled number field that reports a number only when it is complete
//    (Enter or leaving the field); bad text gives the value back on leaving;
//  - PlainField: a one-line field that reports every change;
//  - ColorField: a "#rrggbb" field with a swatch and ten preset colours.
// Each is synced with its value at every screen sync and keeps the text the user is
// typing while it has the focus; without the focus it follows the value.
#include <QColor>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QToolButton;

namespace editing_detail {

// x with two decimals, trailing zeros and a trailing point removed ("1.5", "2", "-1.2").
QString cutNum(double x);

class NumField : public QWidget {
    Q_OBJECT
public:
    explicit NumField(QWidget* parent = nullptr);
    void sync(const QString& label, double value);
    QLineEdit* edit() const { return _edit; }
    double value() const { return _value; }

Q_SIGNALS:
    // The typed number, when it differs from the value by more than 1e-6.
    void changed(double value);

private:
    void apply();

    QLabel* _label;
    QLineEdit* _edit;
    double _value = 0;
    QString _valueText; // cutNum(_value), once per value
};

class PlainField : public QLineEdit {
    Q_OBJECT
public:
    explicit PlainField(QWidget* parent = nullptr);
    // Takes `value` unless the field has the focus (the typed text stays while typing).
    void sync(const QString& value);

Q_SIGNALS:
    void changedText(const QString& text);
};

class ColorField : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* presets[] = {"#f472b6", "#ef4444", "#f97316", "#facc15", "#22c55e",
                                              "#14b8a6", "#3b82f6", "#8b5cf6", "#ffffff", "#111827"};

    explicit ColorField(QWidget* parent = nullptr);
    void sync(const QString& value);
    // An opaque colour for "#rrggbb" (white space around allowed), else none.
    static std::optional<QColor> parse(const QString& text);

    PlainField* field() const { return _field; }
    QWidget* swatch() const { return _swatch; }
    QToolButton* preset(int index) const { return _presets[index]; }
    QString value() const { return _value; }

Q_SIGNALS:
    // A lower-case "#rrggbb".
    void changed(const QString& color);

private:
    void typed(const QString& text);
    void paintPresets();

    QWidget* _swatch;
    PlainField* _field;
    QToolButton* _presets[10];
    QString _value;
};

} // namespace editing_detail
