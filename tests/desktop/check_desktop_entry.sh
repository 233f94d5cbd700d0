#!/usr/bin/env bash
# The desktop entry is valid, starts the program with the chosen list file,
# offers it for plain text files, and installs beside the program and its
# icon.
#   check_desktop_entry.sh DESKTOP_FILE INSTALL_DIR
set -euo pipefail
entry="$1"
prefix="$2"
build="$(cd "$(dirname "$prefix")" && pwd)"
desktop-file-validate "$entry"
grep -qx 'Exec=rostrel %f' "$entry"
grep -qx 'Icon=rostrel' "$entry"
grep -q '^MimeType=.*text/plain;' "$entry"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" > /dev/null
test -x "$prefix/bin/rostrel"
test -f "$prefix/share/applications/rostrel.desktop"
test -f "$prefix/share/icons/hicolor/scalable/apps/rostrel.svg"
echo "desktop entry ok"
