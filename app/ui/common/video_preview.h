#pragma once
// A video shown as a still: a black box of the video's shape (9:16 or 16:9, at most
// `maxHeight` high, narrower when the width does not allow it) with the poster fitted
// whole inside it and a round "Open in player" button in its middle. It plays nothing:
// the button hands the file to the system through ui::openVideoFile, which opens only a
// video inside the set folder and reveals anything else. A poster that fails to load
// leaves the black box with its button.
#include "app/ui/common/look_stamp.h"
#include "app/ui/common/poster.h"

#include <QImage>
#include <QString>
#include <QWidget>

class QToolButton;

namespace ui {

class VideoPreview : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        QString setDir;  // the set folder the file must lie in to be opened
        QString path;    // the video file; empty when there is none to open
        QString url;     // a network address of the video; empty for a local file
        QString poster;  // a file path, an "http" address, or empty
        bool vertical = false;
        double maxHeight = 300;
    };

    explicit VideoPreview(Inputs inputs, QWidget* parent = nullptr);

    // The box for an available width: at most maxHeight high, in the video's shape.
    static QSizeF boxFor(bool vertical, double maxHeight, double availableWidth);

    const Inputs& inputs() const { return _in; }
    QToolButton* openButton() const { return _open; }
    bool showsPicture() const { return !_image.isNull(); }
    bool loading() const { return _loading; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {60, 60}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    QCoro::Task<void> fetch(PosterSource source);
    QRectF box() const;

    Inputs _in;
    QToolButton* _open;
    QImage _image;
    bool _loading = false;
    LookStamp _look;
};

} // namespace ui
