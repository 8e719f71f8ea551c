#pragma once
// The question an editor asks when the file it is about to write was changed by someone
// else since it read it: load the new file (the editor's unsaved edits kept as a version
// or dropped) or keep the editor's own (the other file kept as a version first).
#include "support/file_stamp.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace ui {

enum class OutsideChoice { cancel, keepMine, loadTheirs, loadTheirsKeepMine };

struct OutsideChange {
    QString title;  // what changed, as the heading says it
    bool dirty;     // the editor holds unsaved edits
    bool readable;  // the new file can be loaded
    QString note = {}; // the explanation; empty: the one about a file
};

QCoro::Task<OutsideChoice> askOutsideChange(QWidget* context, OutsideChange change);

// The same question about rows of the project's store a screen read and is about to save:
// keepMine (write the screen's own over them), loadTheirs (show what the store holds) or
// cancel (nothing written, the edits stay).
QCoro::Task<OutsideChoice> askStoredChange(QWidget* context, QString title);

// What an editor does after the question, about the file as it is once answered.
struct OutsideSettled {
    enum class Action { stop, writeMine, takeTheirs };
    Action action = Action::stop;
    QByteArray theirs;       // the file's bytes, for takeTheirs
    support::FileStamp seen; // what stands at the file now: the editor's new "last read"
    QString kept;            // the version kept on the way, relative to the root; or empty
};

// The file an editor shows and writes: its path, the folder its reads and writes stay in
// (the project folder for a project's file), whether some bytes are a file it can load, and
// the folder a kept version is named from (the root when empty).
struct EditedFile {
    QString path;
    QString root;
    std::function<bool(const QByteArray&)> loads;
    qint64 cap = 64 << 20;
    QString shownFrom;
};

// Keeps `bytes` as a version of the file: its path relative to `shownFrom` (or the root), or
// empty (with a snack bar on `context`) when it could not be written.
QString keepAsVersion(QWidget* context, const EditedFile& file, const QByteArray& bytes);

// Asks about the outside change of `file` and keeps what the answer sets aside as a
// version: the new file before the editor's own is written, or the editor's `mine` (its
// unsaved edits) before the new one is loaded. A version that cannot be kept stops it
// (with a snack bar on `context`).
QCoro::Task<OutsideSettled> settleOutsideChange(QWidget* context, QString title, EditedFile file, QByteArray mine,
                                                bool dirty);

// The heading of the cut screen's question.
QString recipeChangedOutside();
// The headings of the plan editor's and the texts view's questions.
QString planChangedOutside();
QString textsChangedOutside();
// The headings of the questions about the project's properties, a channel and a placement.
QString propertiesChangedOutside();
QString channelChangedOutside();
QString placementChangedOutside();

} // namespace ui
