#!/usr/bin/env bash
# Signs an update archive for the update manifest.
#   sign-update.sh KEY.pem VERSION ARCHIVE   prints the manifest members "sha256" and "sig"
#   sign-update.sh --public KEY.pem          prints the public half as the program's hex key
# KEY.pem is an Ed25519 private key (openssl genpkey -algorithm ed25519), read from the
# path given; it never belongs in the repository.
set -euo pipefail
if [[ ${1:-} == --public ]]; then
  openssl pkey -in "$2" -pubout -outform DER | tail -c 32 | od -An -tx1 -v | tr -d ' \n'
  echo
  exit 0
fi
[[ $# -eq 3 ]] || { echo "usage: $0 KEY.pem VERSION ARCHIVE | --public KEY.pem" >&2; exit 2; }
key=$1 version=$2 archive=$3
sha=$(sha256sum -- "$archive" | cut -d' ' -f1)
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
printf 'clipforge-update\n%s\n%s' "$version" "$sha" >"$tmp"
sig=$(openssl pkeyutl -sign -inkey "$key" -rawin -in "$tmp" | base64 -w0)
printf '"sha256": "%s",\n"sig": "%s"\n' "$sha" "$sig"
