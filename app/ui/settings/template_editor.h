#pragma once
// The Templates section of the settings: the built-in set templates of the interface
// language, read-only, and the user's own templates (setting custom_templates, shared by
// both languages), added, edited and deleted here.
//
// A saved template is stored with its fields trimmed; a name of blanks stores nothing.
// A template without an id is saved as a new one (id "c_" and 6 base-36 characters).
#include "app/core/app_settings.h"

#include <QDialog>
#include <QList>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
namespace ui {

class SectionTitle;

// The list after saving `entry`: the first entry with its id replaced in place, else
// `entry` appended.
QList<core::TemplateFields> withTemplate(QList<core::TemplateFields> list, const core::TemplateFields& entry);
// The list without every entry whose id (missing counts as empty) equals `id`.
QList<core::TemplateFields> withoutTemplate(QList<core::TemplateFields> list, const QString& id);

// The dialog of one template: name, why the video, the brief's hint, the git history box.
class TemplateDialog : public QDialog {
    Q_OBJECT
public:
    // `edited` none: a new template.
    TemplateDialog(const std::optional<core::TemplateFields>& edited, QWidget* parent);
    // The entry to store, none when the name is blank; the id is kept, else a new one.
    std::optional<core::TemplateFields> entry() const;

private:
    std::optional<core::TemplateFields> _edited;
    QLineEdit* _name;
    QPlainTextEdit* _reason;
    QPlainTextEdit* _hint;
    QCheckBox* _changes;
};

class TemplateEditor : public QWidget {
    Q_OBJECT
public:
    explicit TemplateEditor(QWidget* parent = nullptr);
    void sync();
    // Opens the dialog for `edited` (none: a new template) and stores what it gives.
    QCoro::Task<void> edit(std::optional<core::TemplateFields> edited);
    void remove(const core::TemplateFields& entry);

private:
    void syncBuiltIns();
    void syncOwn();

    ui::SectionTitle* _builtInTitle;
    QVBoxLayout* _builtIns;
    ui::SectionTitle* _ownTitle;
    QPushButton* _add;
    QLabel* _empty;
    QVBoxLayout* _own;
    // What the lists show, so that a sync without a change leaves them alone.
    QString _builtInLang;
    QList<core::TemplateFields> _shownOwn;
    QString _shownOwnLang;
};

} // namespace ui
