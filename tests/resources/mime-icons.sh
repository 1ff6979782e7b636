#!/usr/bin/env bash
# Files shows a container with Cryvan's own icon: every icon name GIO gives Cryvan's types,
# fallbacks included, is an icon the package installs in a folder the hicolor theme indexes.
# A fallback name the user's theme has (Adwaita's application-x-generic) would be found first,
# since GTK tries every name in one theme before it looks in the next, and hicolor comes last.
# Usage: mime-icons.sh CMAKE BUILD_DIR
set -euo pipefail
. "$(dirname "$0")/need.sh"
need update-mime-database shared-mime-info
need gio libglib2.0-bin

cmake=$1 build=$2
index=/usr/share/icons/hicolor/index.theme
[ -f "$index" ] || need hicolor-index-theme hicolor-icon-theme
system=/usr/share/mime/packages/freedesktop.org.xml
[ -f "$system" ] || fail "no $system (package shared-mime-info)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
DESTDIR=$work/root "$cmake" --install "$build" --prefix /usr >"$work/log" 2>&1 ||
    fail "cmake --install failed: $(cat "$work/log")"
share=$work/root/usr/share
icons=$share/icons/hicolor
[ -f "$share/mime/packages/cryvan.xml" ] || fail "the MIME package is not installed"

# A database of the system's types and the installed package alone.
mkdir -p "$work/data/mime/packages"
cp "$system" "$share/mime/packages/cryvan.xml" "$work/data/mime/packages/"
PKGSYSTEM_ENABLE_FSYNC=0 update-mime-database "$work/data/mime" >"$work/update.log" 2>&1 ||
    fail "update-mime-database: $(cat "$work/update.log")"

header=$(grep -o 'value="[^"]*"' "$share/mime/packages/cryvan.xml" | head -1 | cut -d'"' -f2)
mkdir -p "$work/files"
printf '%s' "$header" >"$work/files/box.aes"
cp "$(command -v gio)" "$work/files/box.aes.exe"

status=0
for name in box.aes box.aes.exe; do
    info=$(XDG_DATA_HOME="$work/none" XDG_DATA_DIRS="$work/data" gio info \
        -a standard::icon,standard::content-type "$work/files/$name")
    type=$(sed -n 's/^ *standard::content-type: //p' <<<"$info")
    case $type in application/x-cryvan*) ;; *) fail "$name is $type, not a Cryvan type" ;; esac
    names=$(sed -n 's/^ *standard::icon: //p' <<<"$info" | tr ',' '\n' | tr -d ' ' |
        grep -v -- '-symbolic$' || true)
    [ -n "$names" ] || fail "GIO names no icon for $type"
    for icon in $names; do
        found=$(find "$icons" -path '*/mimetypes/*' \( -name "$icon.svg" -o -name "$icon.png" \) |
            head -1)
        if [ -z "$found" ]; then
            echo "FAILED: $type falls back to '$icon', which Cryvan does not install: a theme" \
                "that has it shows it instead of Cryvan's icon" >&2
            status=1
            continue
        fi
        folder=${found#"$icons"/}
        folder=${folder%/*}
        if ! grep -qE "^Directories=(.*,)?$folder(,|$)" "$index"; then
            echo "FAILED: $icon is installed in $folder, which $index does not list" >&2
            status=1
        fi
        echo "$type: $icon -> ${found#"$work"/root}"
    done
done

# Where GTK is at hand, the lookup itself, in the theme GNOME uses.
if [ -d /usr/share/icons/Adwaita ] &&
    /usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0")' 2>/dev/null; then
    /usr/bin/python3 - "$share/icons" "$work/data" "$work/files" <<'PY' || status=1
import os, subprocess, sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gio, Gtk
icons, data, files = sys.argv[1:4]
os.environ["XDG_DATA_DIRS"] = data
os.environ["XDG_DATA_HOME"] = os.path.join(data, "none")
theme = Gtk.IconTheme.new()
theme.set_search_path([icons, "/usr/share/icons"])
theme.set_custom_theme("Adwaita")
failed = False
for name in ("box.aes", "box.aes.exe"):
    icon = Gio.File.new_for_path(os.path.join(files, name)).query_info(
        "standard::icon", Gio.FileQueryInfoFlags.NONE, None).get_icon()
    info = theme.lookup_by_gicon(icon, 48, 0)
    chosen = info.get_filename() if info else None
    print("GTK, Adwaita:", name, "->", chosen)
    if not chosen or not chosen.startswith(icons):
        print("FAILED: GTK shows", name, "with", chosen, file=sys.stderr)
        failed = True
sys.exit(1 if failed else 0)
PY
else
    echo "(GTK's own lookup not tried: gir1.2-gtk-3.0 or the Adwaita theme is missing)"
fi
exit $status
