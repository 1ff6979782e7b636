#!/usr/bin/env bash
# An install prefix that holds what each file format treats specially (a space, '&', '%', quotes,
# '$', '<'): with DESTDIR, every desktop file is still valid, and every menu's command line, read
# the way its file manager reads it, starts the program with the chosen files.
# Usage: odd-prefix.sh CMAKE BUILT_DESKTOP_DIR APP_ID DATADIR BINDIR DOCDIR
set -euo pipefail
here=$(dirname "$0")
. "$here/need.sh"
need desktop-file-validate desktop-file-utils
need xmllint libxml2-utils
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)
if ! "$python" -c 'import gi; gi.require_version("Gio", "2.0")' 2>/dev/null; then
    case "${CI:-}" in
    "" | 0 | false) echo "SKIPPED: no python3-gi" >&2 && exit 77 ;;
    esac
    fail "python3-gi is not installed"
fi

cmake=$1 built=$2 app_id=$3 data=$4 bin=$5 doc=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/My Apps & 100% \"q\" 'x' \$HOME <c>"
root=$work/root
DESTDIR=$root "$cmake" --install "$built" --prefix "$prefix" >"$work/log" 2>&1 ||
    fail "cmake --install failed: $(cat "$work/log")"
installed=$root$prefix
[ -f "$installed/$data/applications/$app_id.desktop" ] ||
    fail "not installed under the prefix: $(find "$root" -type f | head -5)"

"$here/validate-desktop-files.sh" "$installed/$data/applications/$app_id.desktop" \
    "$installed/$data/kio/servicemenus/cryvan.desktop" \
    "$installed/$data/kio/servicemenus/cryvan-decrypt.desktop" >/dev/null
for f in "$installed/$data/nemo/actions/"*.nemo_action; do
    # Nemo's actions are key files too: GLib must read every value of them.
    "$python" -c 'import sys; from gi.repository import GLib; k = GLib.KeyFile(); k.load_from_file(sys.argv[1], GLib.KeyFileFlags.NONE); [k.get_string("Nemo Action", key) for key in k.get_keys("Nemo Action")[0]]' "$f" ||
        fail "$f is not a valid key file"
done
"$here/validate-xml.sh" "$installed/$doc/thunar-uca.xml" >/dev/null

# The program the files name, where they name it: a stand-in that records its arguments.
mkdir -p "$prefix/$bin"
cat >"$prefix/$bin/cryvan" <<'PROGRAM'
#!/bin/sh
printf '%s\0' "$@" >"$CRYVAN_ARGS.part" && mv "$CRYVAN_ARGS.part" "$CRYVAN_ARGS"
PROGRAM
chmod +x "$prefix/$bin/cryvan"
CRYVAN_ARGS=$work/args "$python" "$here/run-menu-commands.py" "$installed" "$prefix/$bin/cryvan" \
    "$app_id" "$data" "$doc" "$work/my files"
