#pragma once
// `BoxHost`: the widget that shows a root box at the widget's width, paints it, passes the
// mouse to it (hover, press, cursor) and shows its tooltips; and `renderToImage`, the same
// painting into an image without a widget.
#include "boxes/box.h"

#include <QImage>
#include <QWidget>

namespace boxes {

class BoxHost : public QWidget {
public:
    explicit BoxHost(BoxPtr root, LayoutContext context = {}, QWidget* parent = nullptr);
    ~BoxHost() override;

    const BoxPtr& root() const { return _root; }
    void setRoot(BoxPtr root);
    const LayoutContext& layoutContext() const { return _context; }
    void setLayoutContext(const LayoutContext& context);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void layoutRoot();
    void updateCursor(QPointF position);

    BoxPtr _root;
    LayoutContext _context;
};

// The box laid out at `width` (height unbounded) and painted over `background` at `pixelRatio`.
QImage renderToImage(Box& box, double width, const LayoutContext& context, const QColor& background,
                     double pixelRatio = 1.0);

} // namespace boxes
