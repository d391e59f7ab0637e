#!/bin/sh
# Turns one page of docs/ into a manual page with go-md2man, so that the
# manual and the documents are one text (run by cmake/Packaging.cmake).
# The page begins "# NAME(SECTION)", then the paragraph "NAME - what it
# is"; its "## Heading"s become the manual's sections (in capitals), its
# "### Heading"s subsections; a link keeps its text only. The version and
# the date come from debian/changelog.
# Usage: man-page.sh PAGE.md CHANGELOG OUT.gz
set -eu
in=$1
changelog=$2
out=$3
version=$(sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' "$changelog")
date=$(sed -n 's/^ -- .*, *[0-9]* \([A-Z][a-z][a-z]\) \([0-9]\{4\}\) .*/\1 \2/p' "$changelog" | head -n1)
first=$(head -n1 "$in")
name=$(printf '%s\n' "$first" | sed -n 's/^# \([^(]*\)(\([0-9]\))$/\1/p')
section=$(printf '%s\n' "$first" | sed -n 's/^# \([^(]*\)(\([0-9]\))$/\2/p')
[ -n "$name" ] || { echo "$in: the first line is not \"# NAME(SECTION)\"" >&2; exit 1; }
title=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')

md=${out%.gz}.md
{
  printf '%% %s %s "%s" "Kestrova %s" "Kestrova"\n\n# NAME\n' "$title" "$section" "$date" "$version"
  tail -n +2 "$in" | sed 's/\[\([^]]*\)\]([^)]*)/\1/g' | awk '
    /^```/ { fenced = !fenced; print; next }
    fenced { print; next }
    /^## / { print "# " toupper(substr($0, 4)); next }
    /^### / { print "## " substr($0, 5); next }
    { print }'
} >"$md"
page=${out%.gz}
{
  # Tables go through tbl: the first line says so, as man(1) expects.
  # Paths and options are neither hyphenated nor spread to the margin (.TH
  # turns hyphenation back on).
  printf "'\\\\\" t\n"
  go-md2man -in "$md" | sed '/^\.TH /a .nh\n.ad l'
} >"$page"
gzip -9 -n -f "$page"
