#pragma once
// The cut screen's preview pane: the current frame of the recipe (black area, frame box
// of the recipe's aspect ratio), the preview's status and a toolbar with play/pause,
// frame steps, the clock, Cut a piece and the timeline zoom. It only shows what sync()
// gives it and reports the buttons; playback itself is the screen's.
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace editing_detail {

// m:ss.t of x seconds, tenths rounded half away from zero ("1:15.4", "0:10.0").
QString clockText(double seconds);
// `text` wrapped at `width` in `font`, one line a "\n", kept to `lines` lines: a text that
// goes on past them has its last line cut with an ellipsis.
QString linesWithEllipsis(const QString& text, const QFont& font, double width, int lines);

struct CutPreviewState {
    std::optional<QByteArray> frame; // JPEG
    QString error;
    bool ready = false;
    bool working = false; // a request is out or pending
    bool playing = false;
    QSize size{1920, 1080};
    QString clock;
    bool canCut = false;
    double zoom = 1;
};

class CutPreview : public QWidget {
    Q_OBJECT
public:
    explicit CutPreview(QWidget* parent = nullptr);
    void sync(const CutPreviewState& state);

    QToolButton* playButton() const { return _play; }
    QToolButton* zoomInButton() const { return _zoomIn; }
    QToolButton* zoomOutButton() const { return _zoomOut; }
    QPushButton* cutButton() const { return _cut; }
    QString clock() const;
    // The status text under the frame ("" when none).
    QString statusText() const;

Q_SIGNALS:
    void playPressed();
    void stepPressed(int frames);
    void cutPressed();
    void zoomInPressed();
    void zoomOutPressed();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    class FrameArea;
    FrameArea* _area;
    QToolButton* _play;
    QToolButton* _back;
    QToolButton* _forward;
    QLabel* _clock;
    QPushButton* _cut;
    QToolButton* _zoomOut;
    QToolButton* _zoomIn;
    CutPreviewState _state;
};

} // namespace editing_detail
