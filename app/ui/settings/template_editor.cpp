/*
 * Shows the built-in templates as read-only cards and lets the user add, change and delete their
 * own. AppSettings holds the user's list: edit() and remove() compute a new list with
 * withTemplate() or withoutTemplate(), store it and call sync(). Pressing a card or the Add button
 * starts edit(), which waits on a TemplateDialog and stores its entry() when the dialog was saved.
 * Built-in cards come from PromptLibrary::current() and are rebuilt when its language changes. The
 * constructor only builds the frame, so titles, button text and both lists stay empty until the
 * first sync().
 */
#include "app/ui/settings/template_editor.h"

#include "app/core/theme.h"
#include "app/core/utils.h"
#include "app/l10n/tr.h"
#include "app/services/promo/prompts/prompt_library.h"
#include "app/ui/common/action.h"
#include "app/ui/common/dialogs.h"
#include "app/ui/common/icons.h"
#include "app/ui/common/keyboard.h"
#include "app/ui/common/plain_label.h"
#include "app/ui/common/widgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

using namespace core;
using namespace promo;

namespace ui {

namespace {

const QString kId = QStringLiteral("id");

// A text of at most `lines` lines of its width, the last one cut with an ellipsis.
class ClampedText final : public QWidget {
public:
    ClampedText(const QString& text, int lines, QWidget* parent) : QWidget(parent), _text(text), _lines(lines)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Presses on the text fall through to the card below, whose mouseReleaseEvent() runs
        // onTap.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    bool hasHeightForWidth() const override { return true; }
    // Lays the text out anew on each call, as paintEvent() does, so the height matches the painted
    // lines and a font change leaves no stale result behind.
    int heightForWidth(int width) const override { return shown(width).size() * fontMetrics().lineSpacing(); }
    // The real width is not known yet, so the height is measured for a width of 400; the layout
    // corrects it through heightForWidth().
    QSize sizeHint() const override { return QSize(200, heightForWidth(400)); }
    QSize minimumSizeHint() const override { return QSize(40, fontMetrics().lineSpacing()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(ThemeX::current().muted);
        int y = 0;
        for (const QString& line : shown(width())) {
            p.drawText(QRect(0, y, width(), fontMetrics().lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += fontMetrics().lineSpacing();
        }
    }

private:
    // Breaks the text into the lines to paint for this width. Empty text or a width of 0 or less
    // gives no lines, and therefore a height of 0.
    QStringList shown(int width) const
    {
        QStringList out;
        if (_text.isEmpty() || width <= 0)
            return out;
        QTextLayout layout(_text, font());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            // The last allowed line takes all the remaining text, not just what would fit, so that
            // elidedText() can tell whether something is cut. With _lines = 2 the first pass finds
            // out.size() = 0 and adds a plain line; the second finds 1, joins the rest into one
            // line and shortens it if needed. simplified() turns line breaks in the rest into
            // spaces.
            if (out.size() == _lines - 1) {
                out << fontMetrics().elidedText(_text.mid(line.textStart()).simplified(), Qt::ElideRight, width);
                break;
            }
            // A wrapped line keeps the space it broke at; trimmed() drops it.
            out << _text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return out;
    }

    QString _text;
    int _lines;
};

// A card of one template: optional leading icon, the name over two lines of the reason.
class TemplateCard final : public QFrame {
public:
    TemplateCard(const QString& name, const QString& reason, QWidget* parent) : QFrame(parent)
    {
        setProperty("role", "card");
        _row = new QHBoxLayout(this);
        _row->setContentsMargins(14, 10, 8, 10);
        _row->setSpacing(12);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* title = new ui::PlainLabel(name, this);
        title->setObjectName(QStringLiteral("templateName"));
        ui::setTextSize(title, 14, QFont::DemiBold);
        column->addWidget(title);
        // Without a reason there is no second widget, so the card shrinks to the height of its
        // name.
        if (!reason.isEmpty()) {
            auto* text = new ClampedText(reason, 2, this);
            ui::setTextSize(text, 12.5);
            column->addWidget(text);
        }
        // The column takes all spare width, so what callers add through row() keeps its own size:
        // the lock at index 0, the delete button at the end.
        _row->addLayout(column, 1);
    }
    QHBoxLayout* row() const { return _row; }
    // Unset on built-in cards, where a click then does nothing.
    std::function<void()> onTap;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Qt sends the release to the widget that got the press, even when the pointer has left
        // it. The rect() test lets the user call off a click by dragging away from the card.
        if (onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            onTap();
    }

private:
    QHBoxLayout* _row;
};

// Empties a list of cards; a card goes once the event at hand is done (its own delete
// button may be what called).
void clear(QVBoxLayout* layout)
{
    // takeAt() hands over the layout item but not the widget, which still belongs to its parent;
    // both have to be disposed of. The layout's count() is 0 right after the loop, although the
    // cards still exist.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // The deletion waits for the event loop, so without hide() the old card would stay
            // visible among the new ones until then.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

QLabel* fieldLabel(const QString& text, QWidget* parent)
{
    auto* label = new ui::PlainLabel(text, parent);
    ui::setTextSize(label, 12.5, QFont::Medium);
    return label;
}

QPlainTextEdit* multiLine(const QString& text, const char* name, QWidget* parent)
{
    auto* field = new QPlainTextEdit(text, parent);
    field->setObjectName(QString::fromLatin1(name));
    // Tab moves on to the next field of the dialog instead of typing a tab character.
    field->setTabChangesFocus(true);
    ui::fitToLines(field, 2, 5);
    return field;
}

} // namespace

QList<TemplateFields> withTemplate(QList<TemplateFields> list, const TemplateFields& entry)
{
    const QString id = entry.value(kId);
    for (TemplateFields& existing : list) {
        // contains() keeps an entry without an id from matching an empty one, since value() gives
        // an empty string for both. For the list [{name: A}] and an entry whose id is empty, A
        // stays and the entry is appended.
        if (existing.contains(kId) && existing.value(kId) == id) {
            existing = entry;
            return list;
        }
    }
    list.append(entry);
    return list;
}

QList<TemplateFields> withoutTemplate(QList<TemplateFields> list, const QString& id)
{
    // Goes through the whole list instead of stopping at the first match: ids a, b, a without "a"
    // leave just b.
    list.removeIf([&id](const TemplateFields& t) { return t.value(kId) == id; });
    return list;
}

// ---- dialog

TemplateDialog::TemplateDialog(const std::optional<TemplateFields>& edited, QWidget* parent)
    : QDialog(parent), _edited(edited)
{
    setObjectName(QStringLiteral("templateDialog"));
    // The dialog deletes itself once closed, so edit() reads entry() in the callback it hands to
    // runDialog() and does not touch the dialog after the wait.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setFixedWidth(520);
    const QString title = edited ? l10n::tr(QStringLiteral("Шаблон"), QStringLiteral("Template"))
                                 : l10n::tr(QStringLiteral("Новый шаблон"), QStringLiteral("New template"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);
    auto* heading = new ui::PlainLabel(title, this);
    heading->setProperty("role", "title");
    layout->addWidget(heading);
    layout->addSpacing(4);

    // For a new template the map is empty, and each value() below gives an empty text and an
    // unticked box.
    const TemplateFields fields = edited.value_or(TemplateFields{});
    layout->addWidget(fieldLabel(l10n::tr(QStringLiteral("Название"), QStringLiteral("Name")), this));
    _name = new QLineEdit(fields.value(QStringLiteral("name")), this);
    _name->setObjectName(QStringLiteral("templateNameField"));
    layout->addWidget(_name);
    layout->addWidget(fieldLabel(l10n::tr(QStringLiteral("Зачем ролик"), QStringLiteral("Why the video")), this));
    _reason = multiLine(fields.value(QStringLiteral("reason")), "templateReasonField", this);
    layout->addWidget(_reason);
    auto* explain = new ui::PlainLabel(
        l10n::tr(QStringLiteral("Продолжает фразу «Набор нужен …», например: «к ЧЁРНОЙ ПЯТНИЦЕ: рассказать о скидке тем, кто "
                                "уже знает продукт»"),
                 QStringLiteral("Continues the phrase \"The set is needed …\", e.g. \"for BLACK FRIDAY: tell people who know "
                                "the product about the discount\"")),
        this);
    explain->setProperty("role", "muted");
    explain->setWordWrap(true);
    ui::setTextSize(explain, 12);
    // Measured after setTextSize(), because the limit of three lines must be counted in the
    // smaller font. The extra 2 pixels are slack.
    explain->setMaximumHeight(3 * explain->fontMetrics().lineSpacing() + 2);
    layout->addWidget(explain);
    layout->addWidget(fieldLabel(l10n::tr(QStringLiteral("Подсказка в поле пожеланий"),
                                          QStringLiteral("Hint in the wishes field")),
                                 this));
    _hint = multiLine(fields.value(QStringLiteral("hint")), "templateHintField", this);
    layout->addWidget(_hint);
    _changes = new QCheckBox(l10n::tr(QStringLiteral("Смотреть историю изменений проекта (git)"),
                                      QStringLiteral("Look at the project change history (git)")),
                             this);
    _changes->setObjectName(QStringLiteral("templateChangesBox"));
    // The flag is stored as text, and entry() writes "true" or "false"; a missing value or any
    // other text leaves the box unticked.
    _changes->setChecked(fields.value(QStringLiteral("changes")) == u"true");
    layout->addWidget(_changes);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(l10n::tr(QStringLiteral("Отмена"), QStringLiteral("Cancel")), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("role", "text");
    auto* save = new QPushButton(l10n::tr(QStringLiteral("Сохранить"), QStringLiteral("Save")), this);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setProperty("role", "filled");
    // Enter in the name field presses Save. In the two larger fields Enter starts a new line, so
    // they depend on the shortcut set below.
    save->setDefault(true);
    ui::setSaveShortcut(save);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Save closes the dialog even when the name is blank; entry() then gives none and edit()
    // stores nothing.
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    _name->setFocus();
}

// Builds the map afresh, and withTemplate() replaces the old entry as a whole. A field added to
// templates must therefore be inserted here too, or it is lost on the first edit.
std::optional<TemplateFields> TemplateDialog::entry() const
{
    const QString name = _name->text().trimmed();
    if (name.isEmpty())
        return std::nullopt;
    const QString kept = _edited ? _edited->value(kId) : QString();
    TemplateFields out;
    // For a new template each call makes another random id, so take the entry once per save, as
    // edit() does. An edited template keeps its id, which is how withTemplate() finds the one to
    // replace.
    out.insert(kId, kept.isEmpty() ? QStringLiteral("c_") + randomId(6) : kept);
    out.insert(QStringLiteral("name"), name);
    out.insert(QStringLiteral("reason"), _reason->toPlainText().trimmed());
    out.insert(QStringLiteral("hint"), _hint->toPlainText().trimmed());
    out.insert(QStringLiteral("changes"), _changes->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
    return out;
}

// ---- section

TemplateEditor::TemplateEditor(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("templateEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The titles start blank here because sync() sets the texts, and sets them again after a
    // language switch.
    _builtInTitle = new ui::SectionTitle(QString(), nullptr, this);
    layout->addWidget(_builtInTitle);
    _builtIns = new QVBoxLayout;
    _builtIns->setSpacing(8);
    layout->addLayout(_builtIns);
    _add = new QPushButton(this);
    _add->setObjectName(QStringLiteral("addTemplate"));
    _add->setProperty("role", "text");
    _ownTitle = new ui::SectionTitle(QString(), _add, this);
    layout->addWidget(_ownTitle);
    _empty = new ui::PlainLabel(this);
    _empty->setObjectName(QStringLiteral("noTemplates"));
    _empty->setProperty("role", "muted");
    ui::setTextSize(_empty, 12.5);
    layout->addWidget(_empty);
    _own = new QVBoxLayout;
    _own->setSpacing(8);
    layout->addLayout(_own);
    connect(_add, &QPushButton::clicked, this,
            [this] { ui::runAction(this, edit(std::nullopt), QStringLiteral("new template")); });
}

// Takes `edited` by value: the coroutine keeps its own copy while the dialog is open, even if the
// card that started it is deleted meanwhile.
QCoro::Task<void> TemplateEditor::edit(std::optional<TemplateFields> edited)
{
    // The editor may be destroyed while the dialog is open. The template is stored all the same,
    // as the settings do not depend on the editor; just the refresh is skipped.
    QPointer<TemplateEditor> self(this);
    auto* dialog = new TemplateDialog(edited, window());
    std::optional<TemplateFields> entry;
    const bool saved = co_await ui::runDialog(dialog, [&entry, dialog] { entry = dialog->entry(); });
    // Two ways to end without storing: the dialog was cancelled, or it was saved with a blank
    // name.
    if (!saved || !entry)
        co_return;
    AppSettings& settings = AppSettings::instance();
    // The list is read after the wait, so a change made while the dialog was open is not
    // overwritten.
    settings.setCustomTemplates(withTemplate(settings.customTemplates(), *entry));
    if (self)
        self->sync();
}

// `entry` refers to the copy held by the delete button's connection. It outlives sync() because
// clear() puts off deleting the card.
void TemplateEditor::remove(const TemplateFields& entry)
{
    AppSettings& settings = AppSettings::instance();
    settings.setCustomTemplates(withoutTemplate(settings.customTemplates(), entry.value(kId)));
    sync();
}

void TemplateEditor::sync()
{
    _builtInTitle->setText(l10n::tr(QStringLiteral("Встроенные шаблоны"), QStringLiteral("Built-in templates")));
    _ownTitle->setText(l10n::tr(QStringLiteral("Свои шаблоны"), QStringLiteral("Your templates")));
    _add->setText(l10n::tr(QStringLiteral("Добавить"), QStringLiteral("Add")));
    // The icon is drawn in a theme colour, so it has to be made again on each sync to follow a
    // theme switch.
    _add->setIcon(ui::materialIcon(QStringLiteral("add"), 18, ThemeX::current().cs.primary));
    _empty->setText(l10n::tr(QStringLiteral("Своих шаблонов пока нет."), QStringLiteral("No templates of your own yet.")));
    syncBuiltIns();
    syncOwn();
}

void TemplateEditor::syncBuiltIns()
{
    const std::shared_ptr<const PromptLibrary> library = PromptLibrary::current();
    const QString lang = library ? library->lang : QString();
    // Leaves the cards alone when the language is the same and the list is filled exactly when
    // there is a library. Before a library is loaded both languages are empty and both sides of
    // the second test are false, so nothing happens; once one arrives for "en", the language
    // differs and the cards are built.
    if (lang == _builtInLang && (_builtIns->count() > 0) == bool(library))
        return;
    _builtInLang = lang;
    clear(_builtIns);
    if (!library)
        return;
    for (const PromptTemplate& t : library->builtIns) {
        auto* card = new TemplateCard(t.name, t.reason, this);
        card->setObjectName(QStringLiteral("builtInTemplate"));
        auto* lock = ui::iconLabel(QStringLiteral("lock"), 18, card);
        lock->setProperty("role", "muted");
        card->row()->insertWidget(0, lock, 0, Qt::AlignTop);
        _builtIns->addWidget(card);
    }
}

void TemplateEditor::syncOwn()
{
    const QList<TemplateFields> own = AppSettings::instance().customTemplates();
    // The language counts as part of what is shown because the delete buttons have a translated
    // tooltip: the same templates are rebuilt after a switch from "en" to "ru".
    const QString lang = l10n::uiRu() ? QStringLiteral("ru") : QStringLiteral("en");
    // Set before the early return, so the note is right even when the cards are left alone.
    _empty->setVisible(own.isEmpty());
    if (own == _shownOwn && lang == _shownOwnLang && _own->count() == own.size())
        return;
    _shownOwn = own;
    _shownOwnLang = lang;
    clear(_own);
    for (const TemplateFields& t : own) {
        auto* card = new TemplateCard(t.value(QStringLiteral("name")), t.value(QStringLiteral("reason")), this);
        card->setObjectName(QStringLiteral("userTemplate"));
        card->setCursor(Qt::PointingHandCursor);
        // Captures a copy of the template, as the card outlives this loop and the list it runs
        // over.
        card->onTap = [this, t] { ui::runAction(this, edit(t), QStringLiteral("edit template")); };
        // onTap must be set before this line, which passes it on.
        ui::setPressable(card, card->onTap);
        card->setAccessibleName(t.value(QStringLiteral("name")));
        // A child of the card, but a button keeps its own mouse events, so deleting does not also
        // open the dialog.
        auto* remove = new QToolButton(card);
        remove->setObjectName(QStringLiteral("deleteTemplate"));
        remove->setAutoRaise(true);
        remove->setIcon(ui::materialIcon(QStringLiteral("delete_outline"), 20, ui::IconTone::muted));
        remove->setToolTip(l10n::tr(QStringLiteral("Удалить"), QStringLiteral("Delete")));
        card->row()->addWidget(remove, 0, Qt::AlignVCenter);
        // The local button hides the method of the same name, hence this->remove.
        connect(remove, &QToolButton::clicked, this, [this, t] { this->remove(t); });
        _own->addWidget(card);
    }
}

} // namespace ui
