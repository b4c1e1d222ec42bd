#!/usr/bin/env bash
# Runs the key-file checks of the protected password as an unprivileged user.
# As root it first prepares what only root can: a key folder of that user
# holding a key that root owns, and a key folder that root owns; the test
# finds them through K32_FOREIGN_KEY_FIXTURE.
set -eu
program=$1
shift
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -eq 0 ]; then
  fixture=$(mktemp -d /tmp/k32-keys.XXXXXX)
  trap 'rm -rf "$fixture"' EXIT
  chmod 0755 "$fixture"
  mkdir -p "$fixture/own-folder/kastrel32" "$fixture/foreign-folder/kastrel32"
  head -c 32 /dev/urandom > "$fixture/own-folder/kastrel32/remote.key"
  head -c 32 /dev/urandom > "$fixture/foreign-folder/kastrel32/remote.key"
  chmod 0600 "$fixture/own-folder/kastrel32/remote.key" "$fixture/foreign-folder/kastrel32/remote.key"
  chmod 0755 "$fixture/own-folder" "$fixture/foreign-folder"
  chmod 0700 "$fixture/own-folder/kastrel32"
  chmod 0755 "$fixture/foreign-folder/kastrel32"
  chown 65534:65534 "$fixture/own-folder/kastrel32"
  export K32_FOREIGN_KEY_FIXTURE="$fixture"
fi
"$here/run_unprivileged.sh" "$program" "$@"
