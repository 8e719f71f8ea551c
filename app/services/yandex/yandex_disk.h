#pragma once
// A client of the Yandex Disk REST API confined to the program's app folder ("app:/"),
// for one task (a backup run, a measurement, a deletion); close() it when the task ends.
//
// JSON requests run one after another, each after a pause (150 ms, 800 ms for good once
// the service throttled); throttled answers (429, 403 naming "TooManyRequests") and 500/503
// are retried up to five times with a back-off of 0.8 s doubling up to 15 s. File
// contents go outside that chain and are not retried.
//
// Every request goes through the publishing transport (yandex_call.h): a request that
// stays silent for `Options::timeout` fails.
//
// Failures: YandexAuthError on 401, YandexDiskError on an unexpected status, and
// std::runtime_error for network failures, time-outs and answers that are not the
// expected JSON.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class QUrl;

namespace yandex {

class YandexDiskError : public std::runtime_error {
public:
    YandexDiskError(int status, const QString& body);
    int status() const { return _status; }
    QString body() const { return _body; }
    // "Yandex.Disk <status>: <body>"; for 507 "Yandex Disk is full" in the interface language.
    QString text() const { return QString::fromUtf8(what()); }

private:
    int _status;
    QString _body;
};

class YandexAuthError : public std::runtime_error {
public:
    explicit YandexAuthError(const QString& body);
    QString body() const { return _body; }
    QString text() const { return QString::fromUtf8(what()); } // "YandexAuthError: <body>"

private:
    QString _body;
};

struct DiskEntry {
    QString name; // relative to the app folder, "/" separators
    bool isDir = false;
    qint64 size = 0;
    QString md5; // of a file's content, lower-case hex, as the Disk computed it; empty when not said
    bool operator==(const DiskEntry&) const = default;
};

struct DiskInfo {
    qint64 totalSpace = 0;
    qint64 usedSpace = 0;
    std::optional<QString> login;
    std::optional<QString> displayName;
};

class YandexDisk : public QObject {
    Q_OBJECT
public:
    using Delay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
    using Progress = std::function<void(qint64 sent, qint64 total)>;

    // The REST API's base address; CF_YANDEX_DISK_URL overrides it.
    static constexpr const char* defaultBaseUrl = "https://cloud-api.yandex.net/v1/disk";
    static QString baseUrlFromEnvironment();

    struct Options {
        QString baseUrl; // empty: baseUrlFromEnvironment()
        Delay delay;     // empty: a timer
        std::chrono::milliseconds timeout{60000}; // of silence, per request
    };

    explicit YandexDisk(QString token);
    YandexDisk(QString token, Options options);
    ~YandexDisk() override;

    // "app:/" and the path with "\" as "/" and no leading "/".
    static QString abs(const QString& path);

    // Each folder once per client (one task): later calls skip the folders it made or found.
    QCoro::Task<void> mkdirs(QString path);
    QCoro::Task<void> uploadFile(QString remotePath, QString localFile, Progress progress = {});
    QCoro::Task<void> writeBytes(QString remotePath, QByteArray bytes);
    QCoro::Task<QList<DiskEntry>> list(QString folder);
    QCoro::Task<qint64> folderSize(QString folder);
    QCoro::Task<DiskInfo> info();
    QCoro::Task<void> remove(QString path); // to the Disk's trash; a missing path is fine
    QCoro::Task<std::optional<QString>> resourcePath();
    void close();

    std::chrono::milliseconds pause() const { return _pause; }

    struct Answer {
        int status = 0;
        QByteArray body;
        QString text; // body decoded as UTF-8
    };

Q_SIGNALS:
    void turnDone();

private:
    using Query = QList<std::pair<QString, QString>>;
    QCoro::Task<Answer> json(QByteArray verb, QString path, Query query);
    QCoro::Task<QString> uploadHref(QString remotePath);
    QUrl address(const QString& path, const Query& query) const;
    QCoro::Task<Answer> send(QByteArray verb, QUrl address, bool authorised, std::optional<QByteArray> body);
    QCoro::Task<void> wait(std::chrono::milliseconds ms);
    void requireOpen() const;

    QString _token;
    QString _baseUrl;
    Delay _delay;
    std::chrono::milliseconds _timeout;
    bool _closed = false;
    QSet<QString> _madeFolders; // by mkdirs, "a" and "a/b"; as they stand on the Disk
    std::chrono::milliseconds _pause{150};
    quint64 _nextTicket = 0;
    quint64 _serving = 0;
};

} // namespace yandex
