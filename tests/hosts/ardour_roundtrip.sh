#!/usr/bin/env bash
# A real host keeps what was saved: Ardour 7 (headless, on a dummy JACK server) creates a session
# with the instrument, the session's plug-in chunk is replaced by one holding the example patch,
# and reopening and saving the session must give back exactly that chunk.
# Usage: ardour_roundtrip.sh PLUGIN.so EXAMPLE-BANK.chunk    (exit 77 = skipped)
# The chunk is in the bank layout that Ardour keeps in its sessions (statechunk --bank).
set -euo pipefail
plugin=$1
bank=$2
luasession=/usr/lib/ardour7/luasession
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -x "$luasession" ] || ! command -v jackd >/dev/null; then
  echo "Ardour 7 or jackd is not installed: skipped"
  exit 77
fi
work=$(mktemp -d)
export JACK_DEFAULT_SERVER="talvo-$$"
jackd --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jack=$!
trap 'kill $jack 2>/dev/null; rm -rf "$work"' EXIT
sleep 1
mkdir -p "$work/home/.vst"
cp "$plugin" "$work/home/.vst/"
# The scanner's cache counts only when it is newer than the module.
touch -d "1 minute ago" "$work/home/.vst/$(basename "$plugin")"
export HOME="$work/home" LXVST_PATH="$work/home/.vst"
export LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 \
  ARDOUR_DLL_PATH=/usr/lib/ardour7 VAMP_PATH=/usr/lib/ardour7/vamp
run() { timeout 120 "$luasession" "$here/ardour_session.lua" "$@" >"$work/lua.log" 2>&1 || { cat "$work/lua.log"; exit 1; }; }

# Ardour finds plug-ins through its scanner's cache, as after "Re-scan" in its plug-in manager.
timeout 60 /usr/lib/ardour7/ardour-vst-scanner -f "$work/home/.vst/$(basename "$plugin")" >"$work/scan.log" 2>&1 ||
  { cat "$work/scan.log"; exit 1; }
grep -q "Found Plugin" "$work/scan.log" || { cat "$work/scan.log"; exit 1; }

run create "$work/sess" sess
session="$work/sess/sess.ardour"
grep -q '<chunk program="0">' "$session" || { echo "the session holds no chunk"; exit 1; }

wanted=$(base64 -w0 "$bank")
sed -i "s|<chunk program=\"0\">[^<]*</chunk>|<chunk program=\"0\">$wanted</chunk>|" "$session"

run reopen "$work/sess" sess
got=$(sed -n 's|.*<chunk program="0">\([^<]*\)</chunk>.*|\1|p' "$session")
if [ "$got" != "$wanted" ]; then
  echo "Ardour saved back a different chunk"
  echo "$got" | base64 -d | head -c 400; echo
  exit 1
fi
echo "Ardour reopened and saved the session with the example patch unchanged"
