#pragma once
// A row of widgets that wraps onto further lines when the width runs out, left-aligned,
// each item at its size hint.
#include <QLayout>
#include <QList>

class FlowRowLayout : public QLayout {
public:
    explicit FlowRowLayout(QWidget* parent = nullptr, int spacing = 6);
    ~FlowRowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in `rect` (only measures when `apply` is false); the height used.
    int place(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> _items;
    int _gap;
};
