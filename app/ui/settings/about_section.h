#pragma once
// The About section of the settings: the program's icon, name, version and build and
// package name, the update block, a description and the links (product site, the
// maker's products, the terms, feedback by mail).
//
// The site and mail addresses are build settings (CMake cache entries CF_PRODUCT_SITE,
// CF_MAKER_SITE, CF_FEEDBACK_EMAIL). A link that does not open shows nothing, except
// the mail link, whose address then goes to the clipboard with a notice.
#include "app/core/theme.h"
#include "app/ui/settings/update_dialogs.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;
namespace ui {

class SectionTitle;
class UpdateSettingsBlock;

struct AboutLink {
    QString kind;  // "site", "all", "terms" or "mail"
    QString icon;  // icon name
    QUrl uri;      // what is opened
    QString label; // the short text under the title
    bool operator==(const AboutLink&) const = default;
};

// The four links in display order, for a Russian or another interface and the running
// program's version (an empty version gives the mail subject "Clipforge" alone).
QList<AboutLink> aboutLinks(bool ru, const QString& version);
// The title of a link by its kind.
QString aboutLinkTitle(const QString& kind);

// Opens an address in an outside program; false (or a throw) when it did not open.
using LinkOpener = std::function<bool(const QUrl&)>;
// platform::openUrlInBrowser.
bool openWithSystem(const QUrl& url);

// The package name the platform reports for the running program, else the default one.
QString packageName();

class AboutSection : public QWidget {
    Q_OBJECT
public:
    explicit AboutSection(LinkOpener open = {}, ui::UpdateServices updates = {}, QWidget* parent = nullptr);
    void sync();
    // Opens the link; a mail link that fails copies its address and says so.
    void open(const AboutLink& link);

private:
    LinkOpener _openLink;
    ui::UpdateSettingsBlock* _updates;
    QLabel* _version;
    QLabel* _package;
    QLabel* _description;
    ui::SectionTitle* _linksTitle;
    QVBoxLayout* _links;
    QList<AboutLink> _shown;
    core::Brightness _shownBrightness = core::Brightness::light;
};

} // namespace ui
