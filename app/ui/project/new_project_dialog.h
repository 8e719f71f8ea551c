#pragma once
// The dialog behind showNewProjectDialog: the name and colour of a new project and, in a
// git repository that does not ignore the data folder yet, whether to add it to
// .gitignore. The git question is decided once, when the dialog is made.
#include "app/ui/project/project_settings.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ui {

class NewProjectDialog : public QDialog {
public:
    // The name starts as the folder's base name; the colour as the millisecond of the
    // current time modulo 11.
    explicit NewProjectDialog(const QString& folder, QWidget* parent = nullptr);

    // The answer "Create" gives: the trimmed name (the base name when blank), the colour
    // and the git answer (false when it was not asked).
    NewProjectResult result() const;
    bool asksGit() const { return _asksGit; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // Sets the fixed texts in the interface language.
    void retranslate();

    QString _baseName;
    bool _asksGit;
    int _color;
    QLineEdit* _name;
    QCheckBox* _gitignore = nullptr;
    QLabel* _gitignoreWhy = nullptr;
    QLabel* _nameCaption;
    QLabel* _folderCaption;
    QLabel* _dataNote;
    QPushButton* _create;
};

} // namespace ui
