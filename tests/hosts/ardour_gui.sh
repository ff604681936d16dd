#!/usr/bin/env bash
# A musician's session in Ardour 7's GUI: on a private X server and a dummy JACK server, Ardour opens a
# session with the instrument on a MIDI track; in the plug-in's editor, opened from the mixer strip, an
# oscillator is added from the Build tab and placed on the canvas; the session is saved, Ardour quits,
# and the reopened session still draws and saves the unit where it was put down (ardour_gui.py).
# Usage: ardour_gui.sh PLUGIN.so    (exit 77 = skipped)
# Runs itself again under its own xvfb-run, so it needs no display. TALVO_E2E_KEEP=FOLDER keeps the
# screenshots, the logs and the session.
set -euo pipefail
plugin=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
luasession=/usr/lib/ardour7/luasession
if [ -z "${TALVO_ARDOUR_GUI_INNER:-}" ]; then
  for tool in ardour jackd jack_wait xvfb-run xdotool python3; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed: skipped"; exit 77; }
  done
  [ -x "$luasession" ] || { echo "Ardour 7's luasession is not installed: skipped"; exit 77; }
  # The whole run is bounded; Ardour's main window needs more room than the editor's 1000 x 700.
  TALVO_ARDOUR_GUI_INNER=1 exec timeout 180 xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$plugin"
fi

if [ -n "${TALVO_E2E_KEEP:-}" ]; then
  work=$(mkdir -p "$TALVO_E2E_KEEP" && cd "$TALVO_E2E_KEEP" && pwd)
  rm -rf "${work:?}/home" "$work/sess"
else
  work=$(mktemp -d)
fi
export JACK_DEFAULT_SERVER="talvo-gui-$$"
jackd --no-realtime -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jack=$!
cleanup() {
  kill "$jack" 2>/dev/null || true
  wait "$jack" 2>/dev/null || true
  [ -n "${TALVO_E2E_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
timeout 20 jack_wait -w >/dev/null 2>&1 ||
  { echo "the dummy JACK server did not start"; cat "$work/jackd.log"; exit 1; }

mkdir -p "$work/home/.vst" "$work/home/.config/ardour7"
cp "$plugin" "$work/home/.vst/"
# The scanner's cache counts only when it is newer than the module.
touch -d "1 minute ago" "$work/home/.vst/$(basename "$plugin")"
export HOME="$work/home" LXVST_PATH="$work/home/.vst"
# A user who has been here before: no first-run wizard; the engine starts on the running JACK server
# without the Audio/MIDI Setup dialog.
touch "$HOME/.config/ardour7/.a7"
cat >"$HOME/.config/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="JACK" driver="" device="" input-device="" output-device="" sample-rate="48000"
          buffer-size="512" n-periods="2" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1"
          use-buffered-io="0" midi-option="" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF

# Ardour finds plug-ins through its scanner's cache, as after "Re-scan" in its plug-in manager; the
# session is made as in ardour_roundtrip.sh.
(
  export LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 \
    ARDOUR_DLL_PATH=/usr/lib/ardour7 VAMP_PATH=/usr/lib/ardour7/vamp
  module="$work/home/.vst/$(basename "$plugin")"
  if ! timeout 60 /usr/lib/ardour7/ardour-vst-scanner -f "$module" >"$work/scan.log" 2>&1 ||
    ! grep -q "Found Plugin" "$work/scan.log"; then
    cat "$work/scan.log"
    exit 1
  fi
  timeout 120 "$luasession" "$here/ardour_session.lua" create "$work/sess" sess >"$work/lua.log" 2>&1 ||
    { cat "$work/lua.log"; exit 1; }
)

python3 "$here/ardour_gui.py" "$work/sess" sess "$work"
