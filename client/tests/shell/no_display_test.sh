#!/bin/sh
# orvex-client without a display: one fatal line on standard error and a
# failure status, and no window.
client="$1"
err=$(mktemp)
trap 'rm -f "$err"' EXIT
"$client" 2>"$err"
status=$?
if [ "$status" -eq 0 ]; then echo "exit status 0 without a display"; exit 1; fi
if ! head -n1 "$err" | grep -q '^error while running Orvex client: '; then
  echo "no fatal line; standard error was:"; cat "$err"; exit 1
fi
exit 0
