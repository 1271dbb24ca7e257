#!/usr/bin/env bash
# The real program on the test display, driven from the keyboard as a user
# would: Alt+B, the map's path typed into the file chooser, Enter, Alt+F,
# then the message box closed. The map must be repaired and backed up.
# Usage: end_to_end.sh TESSALY SCREENSHOT_FOLDER [own-chooser | map-argument]
# FLTK's file chooser is the desktop's (GTK) one where GTK can be loaded;
# "own-chooser" turns that off through FLTK's user options, for FLTK's own.
# "map-argument" starts the program as "tessaly MAP OTHER" (maps dropped on
# it, "Open with"), which needs no chooser at all.
set -eEuo pipefail
trap 'echo "windows_end_to_end: line $LINENO failed: $BASH_COMMAND" >&2' ERR
tessaly=$1
shots=$2
chooser_kind=${3:-native}

if [ -z "${DISPLAY:-}" ]; then
  echo "windows_end_to_end needs a display: run under Xvfb with DISPLAY set" >&2
  exit 1
fi
if ! xdotool getdisplaygeometry >/dev/null 2>&1; then
  echo "windows_end_to_end: display $DISPLAY cannot be reached" >&2
  exit 1
fi

# Without a display the program says so plainly and ends with 1.
for display in "" ":9999"; do
  status=0
  message=$(DISPLAY=$display "$tessaly" 2>&1 >/dev/null) || status=$?
  case "$status:$message" in
    "1:Tessaly: cannot open a window: "*) ;;
    *) echo "windows_end_to_end: DISPLAY='$display' gave exit $status and: $message" >&2; exit 1 ;;
  esac
done

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/tmp" "$work/data" "$work/maps" "$shots"
export HOME=$work/home TMPDIR=$work/tmp XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/home/.config

map=$work/maps/plan.mmap
python3 - "$map" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Document.xml",
               '<?xml version="1.0"?>\r\n<ap:Map DocumentPath="C:\\x.mmap" Other="1">\r\n</ap:Map>\r\n')
    z.writestr("Preview.png", b"picture")
PY
cp "$map" "$work/original.mmap"
if [ "$chooser_kind" = own-chooser ]; then
  mkdir -p "$HOME/.fltk/fltk.org"
  printf '; FLTK preferences file format 1.0\n; vendor: fltk.org\n; application: fltk\n\n[.]\n\n[./options]\nFNFCUsesGTK:0\n' \
    >"$HOME/.fltk/fltk.org/fltk.prefs"
fi

# Prints the id of a visible window whose name is $1 and which is not $2.
# (Up to 30 s: the sanitizer build on a busy machine opens GTK's chooser slowly.)
wait_window() {
  local id
  for _ in $(seq 1 300); do
    for id in $(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true); do
      if [ "$id" != "${2:-}" ]; then echo "$id"; return 0; fi
    done
    sleep 0.1
  done
  echo "windows_end_to_end: no window \"$1\" appeared" >&2
  return 1
}
wait_gone() {
  for _ in $(seq 1 300); do
    xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
    # grep reads all: with -q, xdotool could end on a closed pipe, a false "gone".
    xdotool search --onlyvisible --name "." 2>/dev/null | grep -x "$1" >/dev/null || return 0
    sleep 0.1
  done
  echo "windows_end_to_end: window $1 did not close" >&2
  return 1
}
# Waits until window $1 is drawn and still: two pictures of it a moment
# apart alike, with more colours than a bare background (up to 30 s).
# Leaves the last picture in $work/shot.png.
settled() {
  local last="" now
  for _ in $(seq 1 300); do
    if import -window "$1" "$work/shot.png" 2>/dev/null; then
      now=$(md5sum <"$work/shot.png")
      if [ "$now" = "$last" ] && [ "$(identify -format %k "$work/shot.png")" -gt 4 ]; then
        return 0
      fi
      last=$now
    fi
    sleep 0.1
  done
  echo "windows_end_to_end: window $1 was not drawn" >&2
  return 1
}
# A picture of window $1, once drawn, as $2 (for people to look at).
picture() {
  settled "$1"
  cp "$work/shot.png" "$2"
}
press() {  # window, keys...
  local window=$1; shift
  xdotool windowfocus --sync "$window"
  xdotool key --clearmodifiers "$@"
}

# Alt+B, the path typed into the file chooser, Enter.
choose_map() {
  press "$main" alt+b
  local chooser
  chooser=$(wait_window "MindManager Doc")
  settled "$chooser"
  xdotool windowfocus --sync "$chooser"
  if ! xprop -id "$chooser" WM_WINDOW_ROLE | grep -q GtkFileChooserDialog; then
    # FLTK's own chooser: its file name field takes a name in the folder shown.
    echo "file chooser: FLTK's own"
    xdotool key ctrl+a BackSpace
    xdotool type --delay 30 "$(basename "$map")"
  else
    # GTK's: a "/" opens the location field; the whole path then replaces it.
    echo "file chooser: GTK's"
    xdotool type "/"
    settled "$chooser"
    xdotool key ctrl+a
    xdotool type --delay 30 "$map"
  fi
  settled "$chooser"
  xdotool key Return
  wait_gone "$chooser"
}

# Started in the maps folder: FLTK's own chooser opens there.
if [ "$chooser_kind" = map-argument ]; then
  # Given a second map too: it takes the first, and a message box says so
  # as the window opens.
  (cd "$work/maps" && exec "$tessaly" "$map" "$work/maps/other.mmap") &
  pid=$!
  main=$(wait_window Tessaly)
  note=$(wait_window Tessaly "$main")
  picture "$note" "$shots/fltk-maps-left.png"
  press "$note" Return
  wait_gone "$note"
else
  (cd "$work/maps" && exec "$tessaly") &
  pid=$!
  main=$(wait_window Tessaly)
  choose_map
fi

# The taskbar matches the window to the desktop entry by its class, and
# shows the program's icon.
wm_class=$(xprop -id "$main" WM_CLASS)
if [ "$wm_class" != 'WM_CLASS(STRING) = "tessaly", "Tessaly"' ]; then
  echo "windows_end_to_end: $wm_class" >&2
  exit 1
fi
desktop_class=$(sed -n 's/^StartupWMClass=//p' "$(dirname "$0")/../../../app/res/tessaly.desktop")
if [ "$desktop_class" != Tessaly ]; then
  echo "windows_end_to_end: the desktop entry's StartupWMClass is '$desktop_class'" >&2
  exit 1
fi
# sed reads the whole icon: with head, xprop could end on a closed pipe.
icon=$(xprop -id "$main" -notype _NET_WM_ICON | sed -n 1p)
case "$icon" in
  *"Icon (48 x 48):"*) ;;
  *) echo "windows_end_to_end: no 48x48 window icon: $icon" >&2; exit 1 ;;
esac

press "$main" alt+f
box=$(wait_window Tessaly "$main")
picture "$box" "$shots/fltk-message-$chooser_kind.png"
press "$box" Return
wait_gone "$box"

# The About window opens from the keyboard too, and its OK closes it.
press "$main" alt+a
about=$(wait_window About)
picture "$about" "$shots/fltk-about-program.png"
press "$about" Return
wait_gone "$about"

python3 - "$map" "$work/original.mmap" <<'PY'
import sys, zipfile
repaired, original = sys.argv[1], sys.argv[2]
document = zipfile.ZipFile(repaired).read("Document.xml")
expected = b'<?xml version="1.0"?>\r\n<ap:Map DocumentPath="" Other="1">\r\n</ap:Map>\r\n'
if document != expected:
    sys.exit("Document.xml not repaired: %r" % document)
if open(repaired + ".bak", "rb").read() != open(original, "rb").read():
    sys.exit("the backup is not the original map")
PY
if ! kill -0 "$pid" 2>/dev/null; then
  echo "windows_end_to_end: Tessaly ended before its window was closed" >&2
  exit 1
fi
echo "map repaired and backed up through the windows"
