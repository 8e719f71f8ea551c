#pragma once
// The cut screen's inspector: a 360-pixel scrolling column of cards, one per text,
// transition, parameter and sound track of the recipe, and the length card with the cuts.
// It keeps no recipe of its own: sync() reads the recipe and the selection and updates
// the cards in place (keyed by CutSelection::key(): "text:<id>", "tr:<id>", "param:<id>",
// "audio:<id>", "<kind>#<place>" for an item its id does not find, "length:"), so a
// focused field is never recreated. Every change goes to the host's edit().
//
// Only the cards in and near the visible part of the column exist: the others are rows of
// a list with a remembered (or estimated) height, built when they scroll into view and
// dropped when they are far out of it (never the card that holds the focus). So a recipe
// of thousands of texts opens and edits at the cost of the few cards shown.
#include "app/ui/editing/cut_timeline_layout.h"
#include "support/json_text.h"

#include <QHash>
#include <QScrollArea>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
namespace promo {
class Recipe;
} // namespace promo

namespace editing_detail {

class CutCard;

// What the inspector asks of the cut screen.
class CutInspectorHost {
public:
    virtual ~CutInspectorHost() = default;
    // One undoable change of the current recipe (see RecipeHistory::mark for `key`).
    virtual void edit(const std::optional<QString>& key, const std::function<void(promo::Recipe&)>& change) = 0;
    // Ends a slider's undo step.
    virtual void markStep() = 0;
    virtual void select(const std::optional<ui::CutSelection>& selection) = 0;
    // The same without scrolling the inspector (a tap into a text field).
    virtual void selectInPlace(const ui::CutSelection& selection) = 0;
    virtual void seek(double t) = 0;
    virtual void addCut() = 0;
    // The screen's editor of the text item `item`, showing its text (made on first use; the
    // card that shows it owns it).
    virtual QPlainTextEdit* textEditor(const ui::CutSelection& item) = 0;
};

// The display name of a transition type in the interface language.
QString transitionName(const QString& type);

class CutInspector : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int width = 360;

    explicit CutInspector(CutInspectorHost& host, QWidget* parent = nullptr);
    ~CutInspector() override;

    // `generation` changes whenever the recipe object was replaced (RecipeHistory):
    // the list of items is then read anew; otherwise only the built cards are.
    void sync(promo::Recipe& recipe, const std::optional<ui::CutSelection>& selection, quint64 generation);
    // After a keystroke in the text `item` of the recipe last synced: only its card (when
    // built) reads it again; nothing else a card shows depends on a text's words.
    void textChanged(const ui::CutSelection& item);
    // Scrolls the card or cut row with `key` into view.
    void reveal(const QString& key);

    // The card or cut row with `key` while it is built; null otherwise.
    QWidget* card(const QString& key) const;
    QWidget* row(const QString& key) const;
    // The number of cards built now.
    int builtCards() const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // One row of the column: the intro, a section title or a card.
    struct Row {
        QString key;       // a card's key, "section:<kind>" or "intro"
        ui::CutSelection item; // of a card
        int index = -1;    // of a card's item in its list
        int height = -1;   // as measured; -1 while not yet built
        QWidget* widget = nullptr;
        QString shape;     // "intro", "section" or the card's kind, for its estimated height
    };

    void retranslate();
    void readRows();
    void syncCard(Row& row);
    QWidget* build(Row& row);
    int measure(QWidget* widget) const;
    int heightOf(const Row& row) const;
    int estimateOf(const QString& shape) const;
    // Builds the rows near the visible part, drops those far from it and places them all.
    void place();
    std::vector<int> tops() const;

    CutInspectorHost& _host;
    QWidget* _content;
    QLabel* _intro;
    std::vector<Row> _rows;
    QHash<QString, int> _rowOf;
    QHash<QString, int> _estimates; // last measured height by kind
    std::vector<int> _counts;       // list sizes the rows were read for
    // The item objects of the current recipe's lists, taken at each sync.
    std::vector<support::Json*> _texts, _transitions, _params, _audio;
    quint64 _generation = ~quint64(0);
    promo::Recipe* _recipe = nullptr;
    std::optional<ui::CutSelection> _selection;
    bool _placing = false;
};

} // namespace editing_detail
