#pragma once
// Projects in which a set finished while the user was not looking at them. The set lives
// only in the settings (ready_projects).
#include <QObject>
#include <QString>
#include <functional>

namespace services {

class ReadyBadges : public QObject {
    Q_OBJECT
public:
    static ReadyBadges& instance();

    bool has(const QString& path) const;
    // Marks the project unless the user is looking at it or it is marked already.
    void mark(const QString& path);
    void clear(const QString& path);

    // Whether the user is looking at the project now; false for every path until the
    // shell installs its own.
    std::function<bool(const QString&)> viewing = [](const QString&) { return false; };

Q_SIGNALS:
    void changed();

private:
    ReadyBadges() = default;
};

} // namespace services
