/*
 * Keeps a long column of cards cheap by holding a light row for each item and real widgets just
 * around the view. sync() takes pointers into the recipe, lets readRows() rebuild the row list
 * when the items changed, refreshes the built cards and ends in place(), which builds, measures,
 * drops and positions widgets. Scrolling and resizing end in place() too, so it alone decides
 * which widgets exist near the view. The recipe and its item objects are borrowed from the last
 * sync(), and cards must not be refreshed from them once they are gone.
 */
#include "app/ui/editing/cut_inspector.h"

#include "app/l10n/tr.h"
#include "app/services/promo/recipe/recipe.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/widgets.h"
#include "app/ui/editing/cut_inspector_cards.h"
#include "support/json.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <algorithm>

using namespace promo;

namespace editing_detail {

namespace {

constexpr int kMargin = 14;
constexpr int kSpacing = 10;
// The keep distance is much larger than the build distance, so scrolling back and forth over a
// short stretch does not delete and rebuild the same cards.
constexpr int kBuildAround = 400; // rows this far above and below the view are built
constexpr int kKeepAround = 1600; // built rows farther than this go

const QString introKey = QStringLiteral("intro");
const QString sectionPrefix = QStringLiteral("section:");

QString sectionTitle(const QString& kind)
{
    if (kind == u"text")
        return l10n::tr(QStringLiteral("Надписи"), QStringLiteral("Texts"));
    if (kind == u"tr")
        return l10n::tr(QStringLiteral("Переходы"), QStringLiteral("Transitions"));
    if (kind == u"param")
        return l10n::tr(QStringLiteral("Настройки"), QStringLiteral("Settings"));
    if (kind == u"audio")
        return l10n::tr(QStringLiteral("Звук"), QStringLiteral("Sound"));
    return l10n::tr(QStringLiteral("Длина и вырезы"), QStringLiteral("Length and cuts"));
}

// What a row is, for its estimated height: "intro", "section" or the card's kind.
QString shapeOf(const QString& key, const ui::CutSelection& item)
{
    if (key == introKey)
        return introKey;
    if (key.startsWith(sectionPrefix))
        return QStringLiteral("section");
    return item.kind;
}

// Stands in until a row of the shape has been measured. A wrong guess costs another pass in
// place() and a shift of the rows below, not a wrong final layout.
int defaultEstimate(const QString& shape)
{
    if (shape == u"section")
        return 18;
    if (shape == u"intro")
        return 60;
    if (shape == u"param")
        return 70;
    return 120;
}

// The views passed in are temporaries, but the addresses taken are those of the JSON objects
// behind them. They hold while the recipe's lists stay where they are, which is why sync()
// collects them anew each time.
std::vector<RecipeJson*> objectsOf(const auto& views)
{
    std::vector<RecipeJson*> list;
    list.reserve(views.size());
    for (const auto& v : views)
        list.push_back(&v.object());
    return list;
}

} // namespace

CutInspector::CutInspector(CutInspectorHost& host, QWidget* parent) : QScrollArea(parent), _host(host)
{
    setObjectName(QStringLiteral("cutInspector"));
    setFixedWidth(width);
    // The content follows the viewport's width, while its height comes from the minimum that
    // place() sets; that minimum is what gives the scroll bar its range.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::NoFocus); // a frame, not a stop: Tab goes to the cards' fields
    _content = new QWidget;
    _intro = new ui::PlainLabel(_content);
    _intro->setWordWrap(true);
    _intro->setProperty("role", "muted");
    ui::setTextSize(_intro, 12);
    setWidget(_content);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place(); });
    retranslate();
}

CutInspector::~CutInspector() = default;

void CutInspector::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void CutInspector::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // A new width wraps texts differently, so no old height can be trusted. Built rows are
    // measured at once; the others go back to -1 and count with their estimate until they are
    // built.
    for (Row& row : _rows)
        row.height = row.widget ? measure(row.widget) : -1;
    place();
}

void CutInspector::retranslate()
{
    _intro->setText(l10n::tr(QStringLiteral("Здесь правят то, что агент вынес в рецепт: надписи, их время, переходы, "
                                            "цвета, звук и длину. Сама режиссура — за агентом: новая сцена или другой "
                                            "монтаж — через «Доработать»."),
                             QStringLiteral("Here you tweak what the agent put into the recipe: on-screen texts and their "
                                            "timing, transitions, colours, sound and length. The direction stays with the "
                                            "agent: for a new scene or a different cut, use “Revise”.")));
    // Section titles get their text when they are built and sync() skips them, so a language
    // change has to rewrite them here.
    for (Row& row : _rows) {
        if (row.widget && row.key.startsWith(sectionPrefix))
            static_cast<QLabel*>(row.widget)->setText(sectionTitle(row.key.mid(sectionPrefix.size())));
    }
    if (_recipe)
        sync(*_recipe, _selection, _generation); // the cards take their texts in sync
}

void CutInspector::sync(Recipe& recipe, const std::optional<ui::CutSelection>& selection, quint64 generation)
{
    _recipe = &recipe;
    _selection = selection;
    _texts = objectsOf(recipe.texts());
    _transitions = objectsOf(recipe.transitions());
    _params = objectsOf(recipe.params());
    _audio = objectsOf(recipe.audio());
    const std::vector<int> counts{int(_texts.size()), int(_transitions.size()), int(_params.size()), int(_audio.size())};
    // The counts catch an item added or removed while the generation stayed the same, such as
    // three texts becoming four. An edit inside an item changes neither, so its row and widget are
    // left in place.
    if (generation != _generation || counts != _counts) {
        _generation = generation;
        _counts = counts;
        readRows();
    }
    for (Row& row : _rows) {
        if (row.widget && !row.item.kind.isEmpty()) { // a built card
            syncCard(row);
            row.height = measure(row.widget);
        }
    }
    place();
}

// Relies on the pointers from the last sync(). An item without a row or without a built card needs
// nothing now, because build() reads the text when the card is made.
void CutInspector::textChanged(const ui::CutSelection& item)
{
    const int i = _recipe ? _rowOf.value(item.key(), -1) : -1;
    if (i < 0 || !_rows[size_t(i)].widget)
        return;
    Row& row = _rows[size_t(i)];
    syncCard(row);
    const int height = measure(row.widget);
    // Most keystrokes leave the wrapped height as it was, and then the whole column need not be
    // laid out again.
    if (height != row.height) {
        row.height = height;
        place();
    }
}

// The rows for the current lists; cards and titles whose key stays are kept as they are.
void CutInspector::readRows()
{
    // A dropped row is carried over as well if its height was measured, so the scroll position
    // does not jump when the list is read anew.
    QHash<QString, Row> old;
    for (Row& row : _rows) {
        if (row.widget || row.height >= 0)
            old.insert(row.key, row);
    }
    _rows.clear();
    _rowOf.clear();
    // The 7 are the rows that belong to no item: the intro, up to four list titles, the length
    // title and the length card.
    const size_t total = _texts.size() + _transitions.size() + _params.size() + _audio.size() + 7;
    _rows.reserve(total);
    _rowOf.reserve(qsizetype(total));
    // A row found under its old key takes over the widget and height and leaves the old list, so
    // what remains there at the end has no row any more and its widget can be deleted.
    const auto add = [&](Row row) {
        row.shape = shapeOf(row.key, row.item);
        if (const auto it = old.find(row.key); it != old.end()) {
            row.widget = it->widget;
            row.height = it->height;
            old.erase(it);
        }
        _rowOf.insert(row.key, int(_rows.size()));
        _rows.push_back(std::move(row));
    };
    add(Row{introKey, {}, -1, -1, nullptr});
    const auto list = [&](const QString& kind, const std::vector<RecipeJson*>& objects) {
        if (objects.empty())
            return;
        add(Row{sectionPrefix + kind, {}, -1, -1, nullptr});
        std::vector<RecipeItem> items;
        items.reserve(objects.size());
        for (RecipeJson* o : objects)
            items.emplace_back(o);
        const std::vector<RecipeItemRef> refs = itemRefs(items);
        // The index is the item's position in its list at this reading; syncCard() uses it to find
        // the object, so the rows must be read again when items are added or removed.
        for (size_t i = 0; i < refs.size(); ++i) {
            const ui::CutSelection item{refs[i].id, kind, refs[i].place};
            add(Row{item.key(), item, int(i), -1, nullptr});
        }
    };
    list(QStringLiteral("text"), _texts);
    list(QStringLiteral("tr"), _transitions);
    list(QStringLiteral("param"), _params);
    list(QStringLiteral("audio"), _audio);
    add(Row{sectionPrefix + QStringLiteral("length"), {}, -1, -1, nullptr});
    add(Row{QStringLiteral("length:"), ui::CutSelection{{}, QStringLiteral("length")}, -1, -1, nullptr});
    for (Row& gone : old) {
        if (gone.widget && gone.widget != _intro)
            delete gone.widget;
    }
}

void CutInspector::syncCard(Row& row)
{
    auto* card = static_cast<CutCard*>(row.widget);
    // The selection goes in before the card's sync, because the length card colours the icons of
    // its cuts from it while syncing.
    setCutCardSelection(card, _selection);
    const std::vector<RecipeJson*>* objects = row.item.kind == u"text"    ? &_texts
                                              : row.item.kind == u"tr"    ? &_transitions
                                              : row.item.kind == u"param" ? &_params
                                              : row.item.kind == u"audio" ? &_audio
                                                                          : nullptr;
    // The length card reads the recipe as a whole and ignores the object, so it is handed an empty
    // one. For the other kinds an index outside the list leaves the card as it was.
    if (!objects) {
        RecipeJson none;
        card->sync(*_recipe, none);
    } else if (row.index >= 0 && size_t(row.index) < objects->size()) {
        card->sync(*_recipe, *(*objects)[size_t(row.index)]);
    }
}

QWidget* CutInspector::build(Row& row)
{
    if (row.key == introKey) {
        row.widget = _intro;
    } else if (row.key.startsWith(sectionPrefix)) {
        auto* title = new ui::PlainLabel(sectionTitle(row.key.mid(sectionPrefix.size())), _content);
        title->setObjectName(QStringLiteral("section"));
        ui::setTextSize(title, 12, QFont::DemiBold);
        title->setProperty("role", "muted");
        row.widget = title;
    } else {
        CutCard* card = makeCutCard(_host, row.item, _content);
        card->setObjectName(row.key);
        row.widget = card;
        // The card is filled before place() measures it; an empty card would give a height that
        // does not fit its text.
        syncCard(row);
    }
    // A child added to a parent that is already visible stays hidden until it is shown.
    row.widget->show();
    return row.widget;
}

// Uses the same width as place() does for the geometry, or wrapped text would be cut off or leave
// a gap. A viewport 350 wide gives 350 - 28 = 322. Polishing first applies the style's fonts, and
// a widget without a height for a width falls back to its size hint.
int CutInspector::measure(QWidget* widget) const
{
    const int w = std::max(100, viewport()->width() - 2 * kMargin);
    widget->ensurePolished();
    const int h = widget->hasHeightForWidth() ? widget->heightForWidth(w) : -1;
    return h > 0 ? h : widget->sizeHint().height();
}

int CutInspector::estimateOf(const QString& shape) const
{
    const auto it = _estimates.constFind(shape);
    return it != _estimates.constEnd() ? *it : defaultEstimate(shape);
}

int CutInspector::heightOf(const Row& row) const { return row.height >= 0 ? row.height : estimateOf(row.shape); }

// Gives one entry more than there are rows; the last is the height of the whole content. Two rows
// 60 and 18 high start at 14 and 84, and the last entry is 84 + 28 - 10 + 14 = 116.
std::vector<int> CutInspector::tops() const
{
    std::vector<int> tops(_rows.size() + 1);
    int y = kMargin;
    // The rows of one list come one after another: a shape's estimate is looked up once a run.
    const QString* shape = nullptr;
    int estimate = 0;
    for (size_t i = 0; i < _rows.size(); ++i) {
        const Row& row = _rows[i];
        tops[i] = y;
        if (row.height < 0 && (!shape || *shape != row.shape)) {
            shape = &row.shape;
            estimate = estimateOf(row.shape);
        }
        y += (row.height >= 0 ? row.height : estimate) + kSpacing;
    }
    tops[_rows.size()] = y - kSpacing + kMargin;
    return tops;
}

void CutInspector::place()
{
    // Setting the content's height below can move the scroll bar, whose signal calls this method
    // again in the middle of its work; the flag turns that call away.
    if (_placing || _rows.empty())
        return;
    _placing = true;
    const int view = verticalScrollBar()->value();
    const int visible = viewport()->height();
    std::vector<int> top;
    // A measured height moves the rows after it and may bring others into reach, so the tops are
    // computed again until a pass measures nothing, at most four times.
    for (int pass = 0; pass < 4; ++pass) {
        top = tops();
        // Finds the first row that starts below the upper edge and steps back one to the row lying
        // across it. With the view at 1000 the edge is 600; for tops 480, 590 and 700 the loop
        // starts at the row at 590.
        const auto first = std::upper_bound(top.begin(), top.end() - 1, view - kBuildAround);
        bool measured = false;
        for (size_t i = size_t(std::max<std::ptrdiff_t>(0, first - top.begin() - 1));
             i < _rows.size() && top[i] < view + visible + kBuildAround; ++i) {
            Row& row = _rows[i];
            if (!row.widget)
                build(row);
            // A dropped row that is built again keeps its remembered height, so nothing below it
            // moves.
            if (row.height < 0) {
                row.height = measure(row.widget);
                _estimates.insert(row.shape, row.height);
                measured = true;
            }
        }
        if (!measured)
            break;
    }
    const QWidget* focus = QApplication::focusWidget();
    const int w = std::max(100, viewport()->width() - 2 * kMargin);
    for (size_t i = 0; i < _rows.size(); ++i) {
        Row& row = _rows[i];
        if (!row.widget)
            continue;
        const bool far = top[i + 1] < view - kKeepAround || top[i] > view + visible + kKeepAround;
        const bool holdsFocus = focus && (row.widget == focus || row.widget->isAncestorOf(focus));
        // Deleting the card with the focus would take the field away from under the user's typing.
        // The intro stays because build() reuses that one label. A dropped row keeps its height,
        // so the layout does not change.
        if (far && row.widget != _intro && !holdsFocus) {
            delete row.widget;
            row.widget = nullptr;
            continue;
        }
        row.widget->setGeometry(kMargin, top[i], w, heightOf(row));
    }
    _content->setMinimumHeight(top.back());
    _placing = false;
}

int CutInspector::builtCards() const
{
    return int(std::count_if(_rows.begin(), _rows.end(),
                             [](const Row& r) { return r.widget && !r.item.kind.isEmpty(); }));
}

QWidget* CutInspector::card(const QString& key) const
{
    const int i = _rowOf.value(key, -1);
    return i >= 0 && !_rows[size_t(i)].item.kind.isEmpty() ? _rows[size_t(i)].widget : nullptr;
}

QWidget* CutInspector::row(const QString& key) const
{
    if (QWidget* c = card(key))
        return c;
    // Cut rows are not rows of this list but children of the length card, found by their object
    // name such as "cut:0".
    if (key.startsWith(u"cut:"))
        if (QWidget* length = card(QStringLiteral("length:")))
            return length->findChild<QWidget*>(key);
    return nullptr;
}

void CutInspector::reveal(const QString& key)
{
    const QString cardKey = key.startsWith(u"cut:") ? QStringLiteral("length:") : key;
    const int i = _rowOf.value(cardKey, -1);
    if (i < 0)
        return;
    // Twice: the rows built around the target may measure otherwise than estimated.
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass may also be what builds the length card; the second can then find the
        // cut's row inside it and add its offset.
        int y = tops()[size_t(i)];
        if (QWidget* target = row(key); target && target != card(cardKey))
            y += target->mapTo(card(cardKey), QPoint(0, 0)).y();
        // Leaves a tenth of the viewport above the target: a top at 1000 in a viewport 600 high
        // scrolls to 940. The bar gives no signal when its value stays the same, so place() is
        // called explicitly.
        verticalScrollBar()->setValue(std::max(0, y - int(viewport()->height() * 0.1)));
        place();
    }
}

} // namespace editing_detail
