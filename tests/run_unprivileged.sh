#!/usr/bin/env bash
# Runs a test program as an unprivileged user when the tests run as root, so
# that permission checks are real. As a normal user it runs the program as is.
# When the build folder is private to root, the built programs are copied to
# a folder every user can read, and the test is told where they are.
set -eu
if [ "$(id -u)" -ne 0 ]; then
  exec "$@"
fi
if ! command -v setpriv >/dev/null 2>&1; then
  echo "setpriv (util-linux) is needed to run this test as an unprivileged user" >&2
  exit 1
fi
as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
program=$1
shift
copy=
if ! "${as_nobody[@]}" test -x "$program"; then
  copy=$(mktemp -d /tmp/k32-unprivileged.XXXXXX)
  trap 'rm -rf "$copy"' EXIT
  cp -a "$(dirname "$program")/." "$copy/"
  chmod -R a+rX "$copy"
  chmod a+rx "$copy"
  program="$copy/$(basename "$program")"
  if ! "${as_nobody[@]}" test -x "$program"; then
    echo "user 65534 cannot run $program" >&2
    exit 1
  fi
fi
cd /tmp
"${as_nobody[@]}" env HOME=/tmp TMPDIR=/tmp ${copy:+K32_TEST_BIN_DIR="$copy"} "$program" "$@"
