/*
 * Holds the text of the folder-swap script for the platform it is built on, PowerShell on Windows
 * and POSIX shell elsewhere, and tells a caller how to name and run it. The functions keep no
 * state and are used together: the text goes into a file of the given name, then the runner is
 * started with its leading arguments followed by the script's own five. Both scripts exit with 0
 * after a swap and 1 otherwise.
 */
#include "app/services/update/swap_script.h"

#include "app/core/platform/path_list.h"

#include <QStringList>

namespace update {

namespace {

#ifdef Q_OS_WIN
// `-ErrorAction Stop` turns a failed move into an exception, without which `catch` would not run.
// `Stop-Failed` moves the backup back only when the program folder is gone, so a first move that
// failed leaves the folder alone.
constexpr const char* script = R"ps1(param([int]$ProcessId, [string]$Old, [string]$New, [string]$Exe, [string]$Marker)
$tries = 300
$parsed = 0
if ($env:CF_SWAP_TRIES -and [int]::TryParse($env:CF_SWAP_TRIES, [ref]$parsed)) { $tries = $parsed }
$count = 0
while (Get-Process -Id $ProcessId -ErrorAction SilentlyContinue) {
    $count++
    if ($count -gt $tries) { exit 1 }
    Start-Sleep -Milliseconds 200
}
$backup = "$Old.old"
function Start-Program {
    if (-not $env:CF_NO_LAUNCH) {
        Start-Process -FilePath ([System.IO.Path]::Combine($Old, $Exe)) -WorkingDirectory $Old
    }
}
function Stop-Failed {
    if ((Test-Path -LiteralPath $backup) -and -not (Test-Path -LiteralPath $Old)) {
        Move-Item -LiteralPath $backup -Destination $Old -Force -ErrorAction SilentlyContinue
    }
    Set-Content -LiteralPath $Marker -Value 'swap' -ErrorAction SilentlyContinue
    Start-Program
    exit 1
}
if (Test-Path -LiteralPath $backup) {
    Remove-Item -LiteralPath $backup -Recurse -Force -ErrorAction SilentlyContinue
}
try { Move-Item -LiteralPath $Old -Destination $backup -Force -ErrorAction Stop } catch { Stop-Failed }
try { Move-Item -LiteralPath $New -Destination $Old -Force -ErrorAction Stop } catch { Stop-Failed }
Remove-Item -LiteralPath $backup -Recurse -Force -ErrorAction SilentlyContinue
Start-Program
exit 0
)ps1";
#else
// An id of 0 is refused because `kill -0 0` asks about the script's own process group and would
// succeed. `mv -T` takes the target as the folder itself; without it, a folder still there would
// receive the moved one inside it.
constexpr const char* script = R"sh(#!/bin/sh
pid=$1 old=$2 new=$3 exe=$4 marker=$5
case $pid in ''|*[!0-9]*|0) exit 1 ;; esac
tries=${CF_SWAP_TRIES:-300}
case $tries in ''|*[!0-9]*) tries=300 ;; esac
# Alive: a process of that id exists and is not a zombie that waits for its parent.
alive() {
    kill -0 "$1" 2>/dev/null || return 1
    [ -r "/proc/$1/stat" ] || return 0
    case $(cut -d')' -f2 "/proc/$1/stat") in " Z"*) return 1 ;; esac
    return 0
}
count=0
while alive "$pid"; do
    count=$((count + 1))
    [ "$count" -gt "$tries" ] && exit 1
    sleep 0.2
done
backup="$old.old"
start_program() {
    [ -n "${CF_NO_LAUNCH+set}" ] && return 0
    (cd -- "$old" && nohup "./$exe" </dev/null >/dev/null 2>&1 &)
}
failed() {
    if [ -e "$backup" ] && [ ! -e "$old" ]; then mv -T -- "$backup" "$old"; fi
    printf 'swap\n' >"$marker"
    start_program
    exit 1
}
[ -e "$backup" ] && rm -rf -- "$backup"
mv -T -- "$old" "$backup" || failed
mv -T -- "$new" "$old" || failed
rm -rf -- "$backup"
start_program
exit 0
)sh";
#endif

} // namespace

QString swapScriptName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("swap.ps1");
#else
    return QStringLiteral("swap.sh");
#endif
}

QString swapScriptText()
{
    return QString::fromUtf8(script);
}

QString swapScriptRunner()
{
#ifdef Q_OS_WIN
    return platform::systemProgram(QStringLiteral("WindowsPowerShell/v1.0/powershell"));
#else
    return platform::systemProgram(QStringLiteral("sh"));
#endif
}

QStringList swapScriptRunnerArguments(const QString& path)
{
#ifdef Q_OS_WIN
    // PowerShell hands everything after `-File` and the path to the script, so the script's own
    // arguments must follow these.
    return {QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
            QStringLiteral("-File"), path};
#else
    return {path};
#endif
}

} // namespace update
