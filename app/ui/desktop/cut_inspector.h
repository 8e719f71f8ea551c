#pragma once
// The cut screen's inspector: a 360-pixel scrolling column of cards, one per text,
// transition, parameter and sound track of the recipe, and the length card with the cuts.
// It keeps no state of its own: sync() reads the recipe and the selection and updates the
// cards in place (keyed by "text:<id>", "tr:<id>", "param:<id>", "audio:<id>", "length:"),
// so a focused field is never recreated. Every change goes to the host's edit().
#include "app/ui/desktop/cut_timeline_layout.h"

#include <QScrollArea>
#include <QString>
#include <functional>
#include <map>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class Recipe;

namespace detail {

class CutCard;

// What the inspector asks of the cut screen.
class CutInspectorHost {
public:
    virtual ~CutInspectorHost() = default;
    // One undoable change of the current recipe (see RecipeHistory::mark for `key`).
    virtual void edit(const std::optional<QString>& key, const std::function<void(Recipe&)>& change) = 0;
    // Ends a slider's undo step.
    virtual void markStep() = 0;
    virtual void select(const std::optional<CutSelection>& selection) = 0;
    // The same without scrolling the inspector (a tap into a text field).
    virtual void selectInPlace(const CutSelection& selection) = 0;
    virtual void seek(double t) = 0;
    virtual void addCut() = 0;
    // The screen's editor of the text item `id` (created on first use).
    virtual QPlainTextEdit* textEditor(const QString& id) = 0;
};

// The display name of a transition type in the interface language.
QString transitionName(const QString& type);

class CutInspector : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int width = 360;

    explicit CutInspector(CutInspectorHost& host, QWidget* parent = nullptr);
    ~CutInspector() override;

    void sync(Recipe& recipe, const std::optional<CutSelection>& selection);
    // Scrolls the card or cut row with `key` into view when it is built.
    void reveal(const QString& key);

    QWidget* card(const QString& key) const;
    QWidget* row(const QString& key) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void rebuild(const QStringList& order, Recipe& recipe);

    CutInspectorHost& _host;
    QWidget* _content;
    QVBoxLayout* _column;
    QLabel* _intro;
    std::map<QString, CutCard*> _cards;
    std::map<QString, QLabel*> _sections;
    QStringList _order;
    Recipe* _recipe = nullptr;
    std::optional<CutSelection> _selection;
};

} // namespace detail
