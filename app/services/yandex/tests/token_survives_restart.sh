#!/bin/sh
# Run inside testing/with-keyring.sh with the clipforge program as $1: a token found in the
# INI file moves into the keyring at the first start, and both starts reach the Disk with it.
set -eu
program=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/cf-yandex-start.XXXXXX")
fake_pid=
cleanup() {
    [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null || true
    rm -rf "$root"
}
trap cleanup EXIT INT TERM
# A Disk fake on 127.0.0.1 that notes each request and its authorisation.
python3 - "$root" <<'PY' &
import http.server, sys
root = sys.argv[1]
class Disk(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(root + "/seen", "a") as f:
            f.write("%s %s %s\n" % (self.command, self.path, self.headers.get("Authorization")))
        body = b'{"total_space":1,"used_space":0,"path":"disk:/Apps/Clipforge"}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Disk)
with open(root + "/port.tmp", "w") as f:
    f.write(str(server.server_port))
import os
os.rename(root + "/port.tmp", root + "/port")
server.serve_forever()
PY
fake_pid=$!
for _ in $(seq 600); do [ -f "$root/port" ] && break; sleep 0.1; done
[ -f "$root/port" ] || { echo "the Disk fake did not start"; exit 1; }
port=$(cat "$root/port")
mkdir -p "$root/data"
printf '[General]\nwizard_done=true\nyandex_token="{\\"access_token\\":\\"tok-start\\"}"\n' > "$root/settings.ini"
export QT_QPA_PLATFORM=offscreen CF_SETTINGS_FILE="$root/settings.ini" CF_DATA_DIR="$root/data"
export CF_YANDEX_DISK_URL="http://127.0.0.1:$port/v1/disk"
seen_disk() {
    n=$(grep -c '^GET /v1/disk OAuth tok-start$' "$root/seen" 2>/dev/null) || true
    echo "${n:-0}"
}
# Starts the program and ends it once the fake has seen `want` Disk requests (at most 60 s).
start_until_seen() {
    "$program" >"$2" 2>&1 &
    pid=$!
    for _ in $(seq 600); do [ "$(seen_disk)" -ge "$1" ] && break; sleep 0.1; done
    sleep 0.5 # lets the program finish what it does after the request
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
start_until_seen 1 "$root/first.log"
[ "$(seen_disk)" -ge 1 ] || { echo "first start: no Disk request with the token"; cat "$root/first.log"; exit 1; }
if grep -q yandex_token "$root/settings.ini"; then echo "the INI still holds the token"; exit 1; fi
start_until_seen 2 "$root/second.log"
[ "$(seen_disk)" -ge 2 ] || { echo "second start: no Disk request with the token"; cat "$root/second.log"; exit 1; }
echo "token kept in the keyring across two starts"
