#!/bin/sh
# Runs a command on a private session bus with a gnome-keyring unlocked by a
# throwaway password, in a temporary home, so tests never touch a real keyring.
set -u
home=$(mktemp -d)
mkdir -m 700 "$home/run"
HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" DISPLAY= \
  dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 && exec "$@"' \
  keyring "$@"
status=$?
rm -rf "$home"
exit $status
