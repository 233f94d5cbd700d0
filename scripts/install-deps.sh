#!/usr/bin/env bash
# Installs the Debian packages that are missing. Package names live in
# scripts/packages-SET.txt, one per line; the arguments name the sets
# (core: build and run the program; test, mail, bench: the tests, their
# mail servers and the benchmarks). Without arguments, every set.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
lists=()
if (($#)); then
  for set in "$@"; do
    [ -f "$here/packages-$set.txt" ] || { echo "no package set $set (scripts/packages-$set.txt)" >&2; exit 2; }
    lists+=("$here/packages-$set.txt")
  done
else
  lists=("$here"/packages-*.txt)
fi
mapfile -t wanted < <(cat "${lists[@]}" | sed -e 's/#.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  # Postfix asks questions at install time; answer them up front.
  echo "postfix postfix/main_mailer_type select No configuration" | $SUDO debconf-set-selections 2>/dev/null || true
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
