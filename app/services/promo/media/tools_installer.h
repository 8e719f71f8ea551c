#pragma once
// Writes the node tools (framegrab, cq, cf.js, brimstop) from the assets, with their
// POSIX shell and Windows command wrappers, into `bin` of the application data folder,
// rewriting only files whose content differs, and readies framegrab's capture browser.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace promo {

// The outcome of an install: `error` says why it failed and is empty when `ok`.
struct InstallResult {
    bool ok = false;
    QString error;
};

class ToolsInstaller {
public:
    // `bin` in AppSettings' data folder, and its `queue` folder (the substitute ffmpeg).
    static QString dir();
    static QString queueDir();
    // framegrab.mjs in dir().
    static QString framegrabScript();

    // `ok` when every file is current, and then ShellEnv's tools and queue folders point
    // here; after a failure they stay as they were.
    static QCoro::Task<InstallResult> install();
    // The start-up form: install, and log the reason when it fails.
    static QCoro::Task<void> installAtStart();

    // None when framegrab's capture browser is ready (`node framegrab.mjs prepare`),
    // else a short error text. Does not install the scripts itself.
    static QCoro::Task<std::optional<QString>> prepareBrowser();

    struct ToolFile {
        QString path;       // relative to dir()
        QByteArray content;
        bool executable = false;
    };
    // The files of an install, in the order they are written, the wrappers running `node`
    // (a full path; empty: they refuse in the components check's words and exit 127);
    // empty (and `error` set) when an asset cannot be read.
    static QList<ToolFile> toolFiles(const QString& node, QString* error = nullptr);

    // Limit of `framegrab prepare`, in milliseconds.
    static constexpr int prepareLimitMs = 300000;
};

} // namespace promo
