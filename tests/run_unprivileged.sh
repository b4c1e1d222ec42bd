#!/usr/bin/env bash
# Runs a test program as an unprivileged user when the tests run as root, so
# that permission checks are real. As a normal user it runs the program as is.
set -eu
if [ "$(id -u)" -ne 0 ]; then
  exec "$@"
fi
if ! command -v setpriv >/dev/null 2>&1; then
  echo "setpriv (util-linux) is needed to run this test as an unprivileged user" >&2
  exit 1
fi
if ! setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$1"; then
  echo "user 65534 cannot run $1: the build folder must be readable by all users" >&2
  exit 1
fi
cd /tmp
exec setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp TMPDIR=/tmp "$@"
