/*
 * Shows a fixed-width card with a language list, a theme list and a finishing button. A choice is
 * written to AppSettings at once, and its changed signal brings control back to sync(), which
 * redoes the texts and the selected rows from the stored settings. So the lists hold no state of
 * their own, and a language picked here shows in the wizard itself. Finishing stores the flag and
 * hands over to the callback.
 */
#include "app/ui/desktop/setup_wizard.h"

#include "app/core/app_settings.h"
#include "app/l10n/tr.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SetupWizard::SetupWizard(std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), _onDone(std::move(onDone))
{
    setObjectName(QStringLiteral("setupWizard"));
    auto* outer = new QVBoxLayout(this);
    outer->addStretch(1);
    auto* card = new QFrame(this);
    card->setProperty("role", "card");
    card->setFixedWidth(520);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(32, 28, 32, 24);
    layout->setSpacing(16);
    _title = new QLabel(card);
    _title->setProperty("role", "title");
    _text = new QLabel(card);
    _text->setWordWrap(true);
    _text->setProperty("role", "muted");
    layout->addWidget(_title);
    layout->addWidget(_text);

    auto* form = new QFormLayout;
    form->setSpacing(12);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    _langLabel = new QLabel(card);
    _lang = new QComboBox(card);
    _lang->setObjectName(QStringLiteral("wizardLang"));
    // The empty first row gets its translated text in sync(), while the two languages keep their
    // own names in either interface language. The row order must match the codes array below and
    // the index chosen in sync().
    _lang->addItems({QString(), QStringLiteral("English"), QStringLiteral("Русский")});
    _themeLabel = new QLabel(card);
    _theme = new QComboBox(card);
    _theme->setObjectName(QStringLiteral("wizardTheme"));
    // Three blank rows are needed now because sync() only sets the text of rows that exist.
    _theme->addItems({QString(), QString(), QString()});
    form->addRow(_langLabel, _lang);
    form->addRow(_themeLabel, _theme);
    layout->addLayout(form);

    _done = new QPushButton(card);
    _done->setObjectName(QStringLiteral("wizardDone"));
    _done->setProperty("role", "filled");
    layout->addWidget(_done, 0, Qt::AlignRight);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(card);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(2);

    // activated fires only on the user's choice, not on setCurrentIndex(), so the selection made
    // in sync() does not write the setting again.
    connect(_lang, &QComboBox::activated, this, [](int i) {
        static const QString codes[] = {QString(), QStringLiteral("en"), QStringLiteral("ru")};
        AppSettings::instance().setLang(codes[qBound(0, i, 2)]);
    });
    // The same row order holds here: system, light, dark. Row 2, for example, stores
    // ThemeMode::dark, and sync() selects row 2 for it.
    connect(_theme, &QComboBox::activated, this, [](int i) {
        static const ThemeMode modes[] = {ThemeMode::system, ThemeMode::light, ThemeMode::dark};
        AppSettings::instance().setThemeMode(modes[qBound(0, i, 2)]);
    });
    connect(_done, &QPushButton::clicked, this, &SetupWizard::finish);
    connect(&AppSettings::instance(), &AppSettings::changed, this, &SetupWizard::sync);
    sync();
}

void SetupWizard::finish()
{
    // The flag is set before the callback, so code run from there already finds the wizard done.
    // Nothing in the wizard is touched after the callback returns.
    AppSettings::instance().setWizardDone(true);
    if (_onDone)
        _onDone();
}

void SetupWizard::sync()
{
    const AppSettings& s = AppSettings::instance();
    _title->setText(::tr(QStringLiteral("Добро пожаловать в Clipforge"), QStringLiteral("Welcome to Clipforge")));
    _text->setText(::tr(QStringLiteral("Выберите язык и оформление. Остальное можно настроить позже."),
                        QStringLiteral("Choose the language and the look. Everything else can be set up later.")));
    _langLabel->setText(::tr(QStringLiteral("Язык"), QStringLiteral("Language")));
    _themeLabel->setText(::tr(QStringLiteral("Тема"), QStringLiteral("Theme")));
    _lang->setItemText(0, ::tr(QStringLiteral("Как в системе"), QStringLiteral("System")));
    _theme->setItemText(0, ::tr(QStringLiteral("Как в системе"), QStringLiteral("System")));
    _theme->setItemText(1, ::tr(QStringLiteral("Светлая"), QStringLiteral("Light")));
    _theme->setItemText(2, ::tr(QStringLiteral("Тёмная"), QStringLiteral("Dark")));
    const QString lang = s.lang();
    // A stored language other than "en" or "ru" selects the system row.
    _lang->setCurrentIndex(lang == u"en" ? 1 : lang == u"ru" ? 2 : 0);
    const ThemeMode mode = s.themeMode();
    _theme->setCurrentIndex(mode == ThemeMode::light ? 1 : mode == ThemeMode::dark ? 2 : 0);
    _done->setText(::tr(QStringLiteral("Готово"), QStringLiteral("Done")));
}
