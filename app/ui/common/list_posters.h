#pragma once
// The posters of a painted list's rows: taken from the program's poster cache as a row is
// painted, so only the rows on screen look at their files and load their pictures. A
// picture that is not in the cache yet is loaded, and `arrived` asks the list to paint
// again; until then the row shows the picture it showed before (a rewritten file keeps its
// old picture until the new one is there), else none (the poster box's film strip).
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/ui/common/poster.h"

namespace ui {

class ListPosters : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The picture of the poster text `poster` (a file path or an address) for a row
    // painted now; null while it loads or when it cannot be loaded.
    QImage image(const QString& poster);
    // The files may have changed: each poster's file is examined again when next painted.
    void restamp();

Q_SIGNALS:
    void arrived();

private:
    struct Seen {
        PosterSource source; // as examined at `generation`
        PosterSource shown;  // the last source whose picture was there
        int generation = -1;
    };
    void fetch(const PosterSource& source);
    QCoro::Task<void> load(PosterSource source, QString key);

    QHash<QString, Seen> _seen;
    QSet<QString> _loading; // keys of the pictures on their way
    QSet<QString> _failed;  // keys of those that could not be loaded
    int _generation = 0;
};

} // namespace ui
