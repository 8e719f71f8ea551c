#pragma once
// The environment of child processes: a search path composed once per run from the
// inherited one and the usual install folders, program lookup on it, the variables to
// give a child, and splitting a user's command line into words.
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace core {

using EnvMap = QMap<QString, QString>;

class ShellEnv {
public:
    // ";" on Windows, ":" elsewhere.
    static QString separator();
    // HOME, else USERPROFILE, else the empty text.
    static QString home();
    // The system temporary folder: working folder of short-lived processes.
    static QString quietDir();

    // The composed search path, computed on the first call and kept.
    static QCoro::Task<QString> path();
    static QString pathNow();
    // Drops the kept path; the next call composes it again from the current environment.
    static void resetPath();

    // The inherited entries, then `usual`: trimmed, non-empty, first seen only, existing
    // folders only, joined with the separator.
    static QString merge(const QString& inherited, const QStringList& usual);

    // Full path of a program on the composed path (suffixes as the platform tries them),
    // or a path given with a folder part when a file is there; none otherwise. Every
    // look-up of the program's own goes here or to whichIn, which take no program from a
    // product folder (platform::lookUpProgram).
    static QCoro::Task<std::optional<QString>> which(QString name);
    static std::optional<QString> whichNow(const QString& name);
    // The same over an explicit search path (cut to what lies outside every product folder).
    static std::optional<QString> whichIn(const QString& name, const QString& searchPath);

    // Variables to set on top of the program's own environment: the search path under
    // pathKey (queue folder first, then tools folder when asked and installed), then
    // every entry of `extra`, which replaces an entry of the same name.
    static QCoro::Task<EnvMap> env(EnvMap extra = {}, bool withQueue = false, bool withTools = false);
    static EnvMap envNow(const EnvMap& extra = {}, bool withQueue = false, bool withTools = false);
    // The program's own environment with envNow applied: what a child process gets.
    static QProcessEnvironment processEnvironment(const EnvMap& extra = {}, bool withQueue = false,
                                                  bool withTools = false);

    // The full-path entries of `searchPath` that are neither `folder` nor inside it (real
    // paths compared too), and those named in `own` wherever they are: no child finds a
    // program in a relative folder or in the product folder it works in.
    static QString pathWithout(const QString& searchPath, const QString& folder, const QStringList& own = {});
    // `environment` with every PATH variable cut to pathWithout(…, workingDir), the
    // program's own tools and queue folders kept; the temporary folder (quietDir) as
    // working folder keeps its entries. On Windows also
    // NoDefaultCurrentDirectoryInExePath, so that no lookup in the child tries its working
    // folder.
    static QProcessEnvironment childEnvironment(QProcessEnvironment environment, const QString& workingDir);

    // The first variable name whose upper-case form is PATH, in the given order; "Path"
    // when there is none.
    static QString pathKey(const QStringList& names);
    static QString pathKey(const QProcessEnvironment& environment);

    // Words of a command line: blanks and tabs separate words, '...' and "..." group,
    // no escapes, never an empty word.
    static QStringList splitCommand(const QString& text);

    // Set by the tools installer after its first successful install of the run.
    static QString toolsDir();
    static QString queueDir();
    static void setToolsDirs(const QString& toolsDir, const QString& queueDir);
};

} // namespace core
