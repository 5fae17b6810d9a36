#!/usr/bin/env bash
# scripts/update-po.sh: regenerates the template po/default.pot from every
# translated text of the sources (_ and N_) and merges each po/<code>.po with it.
# scripts/update-po.sh --check: changes nothing; fails when the template is
# out of date or a catalogue lacks a translation (untranslated or fuzzy).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
check=0
if [ "${1:-}" = "--check" ]; then check=1; fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The template: sources in a fixed order, file names without line numbers so
# that moving code does not date it.
(cd "$top" && find core shell controls app -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort) >"$tmp/files"
(cd "$top" && xgettext --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ \
  --add-comments=TRANSLATORS: --add-location=file --package-name=Quorvex \
  --copyright-holder="The Quorvex developers" \
  --files-from="$tmp/files" --output="$tmp/default.pot")

# Compares two templates without their creation date.
same_template() {
  diff -q <(grep -v '^"POT-Creation-Date:' "$1") <(grep -v '^"POT-Creation-Date:' "$2") >/dev/null 2>&1
}

if [ $check -eq 1 ]; then
  status=0
  if ! same_template "$tmp/default.pot" "$top/po/default.pot"; then
    echo "po/default.pot is out of date: run scripts/update-po.sh and translate the new texts" >&2
    diff <(grep -v '^"POT-Creation-Date:' "$top/po/default.pot") <(grep -v '^"POT-Creation-Date:' "$tmp/default.pot") >&2 || true
    status=1
  fi
  for po in "$top"/po/*.po; do
    [ -e "$po" ] || continue
    if ! msgcmp "$po" "$tmp/default.pot" >"$tmp/msgcmp.log" 2>&1; then
      echo "$(basename "$po") lacks translations:" >&2
      cat "$tmp/msgcmp.log" >&2
      status=1
    fi
  done
  exit $status
fi

if ! same_template "$tmp/default.pot" "$top/po/default.pot"; then
  cp "$tmp/default.pot" "$top/po/default.pot"
fi
for po in "$top"/po/*.po; do
  [ -e "$po" ] || continue
  msgmerge --quiet --update --backup=none --add-location=file --no-fuzzy-matching "$po" "$top/po/default.pot"
  # Texts no longer in the sources leave the catalogue.
  msgattrib --no-obsolete --add-location=file --output-file="$po" "$po"
done
