#!/bin/sh
# Runs a command on a private session bus with a gnome-keyring unlocked by a
# throwaway password, in a temporary home, so tests never touch a real keyring.
# The keyring starts without a display; the command gets the caller's display
# only when KEYRING_KEEP_DISPLAY is set (window tests under xvfb-run).
set -u
home=$(mktemp -d)
mkdir -m 700 "$home/run"
kept_display=${KEYRING_KEEP_DISPLAY:+${DISPLAY:-}}
HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" DISPLAY= KEYRING_DISPLAY="$kept_display" \
  dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 &&
    if [ -n "$KEYRING_DISPLAY" ]; then export DISPLAY="$KEYRING_DISPLAY"; fi && exec "$@"' \
  keyring "$@"
status=$?
rm -rf "$home"
exit $status
