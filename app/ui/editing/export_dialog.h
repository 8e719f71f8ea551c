#pragma once
// The export dialog: a copy of one video of a set in a platform preset, written to
// <set folder>/export/<vid>-<preset>.mp4 by VideoExport's ffmpeg passes on the render
// queue. The user picks a preset (chips), adjusts frame, frame rate and fit (custom
// preset; fit only when the shapes differ), the time range and a size limit, presses
// Export and follows the progress (refreshed every 500 ms). Closing during a run leaves
// its jobs running to the end; nothing shows the result then.
//
// The range is clamped to the video: a from below 0 or past the end counts as 0 or the
// end, and the shorts preset ends at most 60 s after its from. A run that throws (the
// export folder or a temporary folder cannot be made) shows "Export failed: <text>" and
// enables Export again, as a failed pass does. Export asks the store first: a set that was
// deleted or a project folder that went gets nothing made again (the lost notice shows
// in place of the dialog's body, and the dialog works at the new place once it is chosen).
#include "app/models/set_video.h"
#include "app/services/promo/media/media_tools.h"
#include "app/services/promo/render/video_export.h"
#include "app/ui/common/look_stamp.h"

#include <QDialog>
#include <QList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace ui {

class ElidedLabel;
class ProjectLostNotice;

} // namespace ui
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace ui {

class FilterChip;
class SegmentedButton;

} // namespace ui

namespace editing_detail {

// The text of a number field read as a number: "," as ".", trimmed; 0 when unreadable.
double exportNumber(const QString& text);
// A whole number without decimals (0, 60), anything else with one (12.5).
QString exportNumberText(double value);
// The preset's label in the interface language; unknown ids get the custom label.
QString exportPresetName(const QString& key);

// The preset with the fields' from, to and limit, the range clamped to [0, duration]
// (when the duration is known) and, for shorts, ending at most 60 s after from.
promo::ExportSpec finalExportSpec(const promo::ExportSpec& spec, const QString& from, const QString& to, const QString& mb,
                                  double duration);

struct ExportDialogState {
    std::vector<promo::ExportSpec> presets;
    promo::ExportSpec spec;
    std::optional<promo::VideoSize> probed;
    double duration = 0;
    std::shared_ptr<promo::VideoExport> run; // the running or finished export
    std::optional<QString> error;     // of the last run
    bool done = false;
    bool probing = true; // until both probes answered
    bool setGone = false; // the set was deleted (by another copy of the program, say)
};

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    // The video of a set of the project at `projectPath`.
    ExportDialog(QString projectPath, models::SetVideo video, QWidget* parent = nullptr);

    const ExportDialogState& state() const { return _state; }
    promo::ExportSpec finalSpec() const;
    // The copy's length L in seconds.
    double length() const;
    bool busy() const;
    bool impossible() const;
    QString target() const;
    // Shown in place of the dialog's body once the project folder is lost.
    ui::ProjectLostNotice* lostNotice() const { return _lostNotice; }
    bool showsLost() const;

    // Makes the preset current and fills the fields from it; clears run, error and done.
    void pick(const promo::ExportSpec& preset);
    // Starts the export (Export's action).
    QCoro::Task<void> start();
    void sync();

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> probe();
    // Whether the project folder and the set are still there, as the store says; the
    // lost notice shows (or the error) when not.
    bool inPlace();
    void watchStore();
    void showLost();
    void onFound(const QString& oldPath, const QString& newPath);
    // The store changed (here or in another program): the video and whether its set is still there.
    void onStoreChanged();
    // Why Export cannot start as things stand; empty when it can.
    QString whyNotExport(bool cannot, double length, const QString& source) const;
    void build();
    // The parts of build(), top to bottom; each adds its widgets to `column` of `content`.
    void buildPresets(QWidget* content, QVBoxLayout* column);
    void buildFrameAndFps(QWidget* content, QVBoxLayout* column);
    void buildFit(QWidget* content, QVBoxLayout* column);
    void buildRangeAndSize(QWidget* content, QVBoxLayout* column);
    void buildNotes(QWidget* content, QVBoxLayout* column);
    void buildProgress(QWidget* content, QVBoxLayout* column);
    QHBoxLayout* buildButtons();
    void retranslate();
    QString sourcePath() const;
    bool aspectDiffers() const;
    QString lengthLine() const;
    QString tooBigText() const;
    void fitHeight();

    QString _projectPath;
    models::SetVideo _video;
    QString _setDir;
    ExportDialogState _state;
    QTimer* _refresh;
    ui::LookStamp _look;

    QScrollArea* _scroll;
    QWidget* _content;
    int _fittedHeight = -1;
    ui::ElidedLabel* _title;
    QList<ui::FilterChip*> _chips;
    QWidget* _customRow;
    QLabel* _frameCaption;
    QComboBox* _frame;
    QLabel* _fpsCaption;
    QComboBox* _fps;
    QLabel* _fitCaption;
    ui::SegmentedButton* _fit;
    QLabel* _fromCaption;
    QLabel* _toCaption;
    QLabel* _mbCaption;
    QLineEdit* _from;
    QLineEdit* _to;
    QLineEdit* _mb;
    QLabel* _length;
    QLabel* _shortsNote;
    QLabel* _tooBig;
    QLabel* _failed;
    QLabel* _whyNot;
    QWidget* _doneRow;
    QLabel* _doneText;
    QProgressBar* _progress;
    QLabel* _progressText;
    QPushButton* _show;
    QPushButton* _close;
    QPushButton* _export;
    ui::ProjectLostNotice* _lostNotice = nullptr;
};

} // namespace editing_detail

namespace ui {

// Shows the dialog modally over `context`'s window; completes when it closes.
QCoro::Task<void> showExportDialog(QWidget* context, QString projectPath, models::SetVideo video);

} // namespace ui
