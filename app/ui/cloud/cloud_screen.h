#pragma once
// The Yandex Disk page: the account with the Disk's used space and, per known project,
// its size here and on the Disk, a running upload's progress, Upload and Delete from Disk.
// Follows the account and the backup (each notification rebuilds the page) and the known
// projects' stores (a name changed here or in another window redraws the cards).
//
// The local size of each project (its sets folder) is measured on the thread pool at
// each rebuild; measurements of one project never overlap (a request while one runs is
// kept and run once after it) and the card shows the last value, "…" before the first.
#include "app/ui/common/look_stamp.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace yandex {
class CloudSync;
class YandexAccount;
}
namespace ui {

class ColorDot;
class EmptyState;
class PageBar;
class Spinner;

// The services the page reads and starts; null members are the program's own.
struct CloudServices {
    yandex::YandexAccount* account = nullptr;
    yandex::CloudSync* sync = nullptr;
    std::function<QCoro::Task<bool>(QWidget* context)> signIn; // showYandexLogin when empty
};

} // namespace ui

namespace cloud_detail {

struct CloudScreenState {
    bool busy = false; // the sizes are being measured
};

// Sizes of folders measured on the thread pool, one measurement per key at a time; each
// folder is reached from its root through the guarded door (core::dirSize).
class LocalSizes : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void request(const QString& key, const QString& folder, const QString& root);
    std::optional<qint64> value(const QString& key) const;
    // Measurements running or waiting.
    int pending() const;

Q_SIGNALS:
    void measured();

private:
    void start(const QString& key, const QString& folder, const QString& root);
    struct Entry {
        std::optional<qint64> value;
        bool running = false;
        bool again = false;
    };
    QHash<QString, Entry> _entries;
};

// What one project card shows.
struct CloudCardData {
    QString folder;
    QString name;
    QColor color;
    QString remote;               // the size on the Disk, "…" until measured
    std::optional<double> share;  // of the Disk's used space, when both are known
    QString localLine;            // "On this computer: …"
    bool uploading = false;
    double fraction = 0;
    QString copying;              // "Copying <file>"
    QString error;
    bool canUpload = false;
    bool canDelete = false;
    bool operator==(const CloudCardData&) const = default;
};

class CloudProjectCard : public QWidget {
    Q_OBJECT
public:
    explicit CloudProjectCard(QWidget* parent = nullptr);
    void sync(const CloudCardData& data);
    const CloudCardData& data() const { return _data; }
    QPushButton* uploadButton() const { return _upload; }
    QPushButton* deleteButton() const { return _delete; }

Q_SIGNALS:
    void uploadPressed(const QString& folder);
    void deletePressed(const QString& folder);

private:
    CloudCardData _data;
    ui::ColorDot* _dot;
    QLabel* _name;
    QLabel* _remote;
    QProgressBar* _share;
    QLabel* _local;
    QProgressBar* _progress;
    QLabel* _copying;
    QLabel* _error;
    QPushButton* _upload;
    QPushButton* _delete;
};

} // namespace cloud_detail

namespace ui {

class CloudScreen : public QWidget {
    Q_OBJECT
public:
    explicit CloudScreen(QWidget* parent = nullptr, CloudServices services = {});

    // Measures the local sizes again and redraws.
    void rebuild();
    // Redraws from the state, the account, the backup and the sizes known.
    void sync();
    // Refreshes the account, then measures every known project's copy on the Disk in turn.
    QCoro::Task<void> measureAll();
    // Asks, then moves the project's copy to the Disk's trash.
    QCoro::Task<void> deleteFromDisk(QString folder);

    const cloud_detail::CloudScreenState& state() const { return _state; }
    ui::EmptyState* signedOutState() const { return _empty; }
    QToolButton* refreshButton() const { return _refresh; }
    QList<cloud_detail::CloudProjectCard*> cards() const { return _cards; }
    cloud_detail::CloudProjectCard* cardOf(const QString& folder) const;
    QLabel* noProjects() const { return _noProjects; }
    QLabel* accountName() const { return _accountName; }
    QProgressBar* diskBar() const { return _diskBar; }
    QLabel* diskLine() const { return _diskLine; }
    const cloud_detail::LocalSizes& localSizes() const { return *_sizes; }

protected:
    void changeEvent(QEvent* event) override; // a language or theme switch: sync()

private:
    ui::LookStamp _look;
    cloud_detail::CloudCardData cardData(const QString& folder, const QStringList& units);
    void syncAccount();
    void syncCards(const QStringList& folders);
    QCoro::Task<void> signIn();
    QCoro::Task<void> showAvatar(QString url);

    CloudServices _services;
    cloud_detail::CloudScreenState _state;
    cloud_detail::LocalSizes* _sizes;
    QString _avatarUrl;

    ui::PageBar* _bar;
    QToolButton* _refresh;
    ui::Spinner* _refreshSpinner;
    ui::EmptyState* _empty;
    QWidget* _list;
    QLabel* _avatar;
    QLabel* _accountName;
    QLabel* _root;
    QPushButton* _signOut;
    QProgressBar* _diskBar;
    QLabel* _diskLine;
    QWidget* _sectionTitle;
    QLabel* _noProjects;
    QVBoxLayout* _cardColumn;
    QList<cloud_detail::CloudProjectCard*> _cards;
    QSet<QString> _watched; // the projects whose stores' changes redraw the cards
};

} // namespace ui
