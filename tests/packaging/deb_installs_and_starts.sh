#!/usr/bin/env bash
# usage: deb_installs_and_starts.sh CPACK CPACK_CONFIG WORK_FOLDER
# Builds the .deb, checks what it declares and holds, unpacks it as dpkg
# would and starts the program from there until its window is on screen.
set -euo pipefail
cpack=$1 config=$2 work=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf -- "$work"
mkdir -p "$work"
"$cpack" -G DEB --config "$config" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/vodarezurev_*.deb)
[ -f "${debs[0]}" ] || fail "no vodarezurev_*.deb in $work"
deb=${debs[0]}

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libodbc2; do
  grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"

root="$work/root"
dpkg-deb -x "$deb" "$root"
program="$root/usr/lib/vodarezurev/VodareZurev"
[ -x "$program" ] || fail "the program is not at usr/lib/vodarezurev/VodareZurev"
[ "$(readlink -f "$root/usr/bin/vodarezurev")" = "$(readlink -f "$program")" ] || fail "usr/bin/vodarezurev does not lead to the program"
desktop="$root/usr/share/applications/vodarezurev.desktop"
[ -f "$desktop" ] || fail "no desktop entry"
grep -qx 'Exec=vodarezurev' "$desktop" || fail "the desktop entry does not start vodarezurev"
grep -qx 'Icon=vodarezurev' "$desktop" || fail "the desktop entry names no icon vodarezurev"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/vodarezurev.svg" ] || fail "no icon"
if ldd "$program" | grep -q 'not found'; then ldd "$program" >&2; fail "unresolved libraries"; fi

# A virtual X server of the test's own: Xvfb picks a free display itself
# (-displayfd), so tests starting X servers side by side never collide.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
until [ -s "$work/display" ]; do
  kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
  sleep 0.1
done
export DISPLAY=":$(head -n1 "$work/display")" QT_QPA_PLATFORM=xcb

# Started through the link in bin/, as the desktop entry does; the window
# shows when the X server lists a window titled RuviruDira.
"$root/usr/bin/vodarezurev" >"$work/program.log" 2>&1 &
program_pid=$!
until xwininfo -root -tree 2>/dev/null | grep -q '"RuviruDira"'; do
  if ! kill -0 "$program_pid" 2>/dev/null; then
    cat "$work/program.log" >&2
    fail "the program ended before its window showed"
  fi
  sleep 0.2
done
echo "PASS: $(basename "$deb") installs and its window RuviruDira shows"
