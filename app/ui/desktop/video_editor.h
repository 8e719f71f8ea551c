#pragma once
// The pane of one video beside the set view's video list: its poster, title and file.
// The set view makes a new pane whenever the video's identity changes, so the pane reads
// its video once, when it is made.
#include "app/models/set_video.h"

#include <QWidget>

class QLabel;

namespace ui {
class PosterBox;
}

class VideoEditor : public QWidget {
    Q_OBJECT
public:
    VideoEditor(QString projectDir, SetVideo video, QWidget* parent = nullptr);

    const SetVideo& video() const { return _video; }

private:
    QString _projectDir;
    SetVideo _video;
    ui::PosterBox* _poster;
    QLabel* _title;
    QLabel* _file;
};
