#pragma once
// Building blocks of the project dialogs: the dialog's column under its heading, captions
// over fields, read-only path fields and the row of the closing buttons.
#include <QSize>
#include <QString>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace ui {

// Makes `dialog` modal, deleted when closed, `width` wide at most (0: free), titled
// `title`, and gives its column, which starts with the heading (object name dialogTitle),
// followed at its right by a × button that rejects the dialog when `closeButton`.
QVBoxLayout* dialogColumn(QDialog* dialog, const QString& name, const QString& title, int width = 0,
                          bool closeButton = false);

// Sets the window title and the heading of a dialog made by dialogColumn to `title`, and
// the texts of its × and of the Cancel of addActions in the interface language: the
// dialog's retranslate calls it.
void retitleDialog(QDialog* dialog, const QString& title);

// Sizes `dialog` to `most`, or smaller so that it stays 32 from the edges of the window it
// opens over, and caps it at `most`.
void fitDialogToWindow(QDialog* dialog, QSize most);

// A muted caption over `field`, both added to `column`.
QLabel* addCaptioned(QVBoxLayout* column, const QString& caption, QWidget* field);

// A read-only single-line field in a monospace font showing `path`.
QLineEdit* pathField(const QString& path, const QString& name, QWidget* parent);

// A small muted text that wraps, `lines` lines at most (0: no limit).
QLabel* noteLabel(const QString& text, QWidget* parent, int lines = 0);

// The note on where a project's files live, in the interface language.
QString dataFolderNote();

// "Cancel", which rejects the dialog, and the filled `ok` at the end of `column`; gives
// the filled button, which the caller wires.
QPushButton* addActions(QDialog* dialog, QVBoxLayout* column, const QString& ok);

} // namespace ui
