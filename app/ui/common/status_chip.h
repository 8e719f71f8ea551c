#pragma once
// A set status as a label, a colour and a chip; the spinning ring of running work.
#include "app/models/set_status.h"
#include "app/ui/common/look_stamp.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

namespace ui {

// "Queued" / "В очереди", "In progress" / "Делается", … in the interface language.
QString statusLabel(models::SetStatus status);
// Muted for queued, primary for running, green done, red failed, amber for the rest.
QColor statusColor(models::SetStatus status);

// A small spinning ring; it turns only while shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size = 11, qreal stroke = 1.6, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    bool isSpinning() const;
    QSize sizeHint() const override { return QSize(_size, _size); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int _size;
    qreal _stroke;
    QColor _color;
    int _angle = 0;
    QTimer* _timer;
};

// A filled circle of a colour and diameter.
class ColorDot : public QWidget {
    Q_OBJECT
public:
    explicit ColorDot(QColor color = {}, int diameter = 8, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
};

// A status mark (ring while running, else a dot), 6 px, and the label in the status colour.
class StatusChip : public QWidget {
    Q_OBJECT
public:
    explicit StatusChip(QWidget* parent = nullptr);
    // `label`, when not empty, replaces the status label.
    void sync(models::SetStatus status, const QString& label = {});

    QString text() const;
    bool spinning() const;

protected:
    void changeEvent(QEvent* event) override; // a language or theme switch: sync() again

private:
    models::SetStatus _status = models::SetStatus::queued;
    QString _given; // the label given to sync()
    LookStamp _look;
    Spinner* _ring;
    ColorDot* _dot;
    QLabel* _label;
};

} // namespace ui
