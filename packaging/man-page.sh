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
    # A code line too long for 80 columns (the page indents it by up to
    # 18 in a list) is broken at a space, or after a comma where it has
    # none, and goes on indented; in shell, after a backslash.
    function code(line,   cut, piece, c) {
      while (length(line) > 60) {
        cut = 0
        for (i = 58; i > 16; i--) {
          c = substr(line, i, 1)
          if (c == " ") { cut = i; piece = substr(line, 1, i - 1); break }
          if (c == "," && cut == 0 && index(substr(line, 1, 58), " ") <= 4) { cut = i; piece = substr(line, 1, i); break }
        }
        if (cut == 0) break
        print (shell && c == " " ? piece " \\" : piece)
        line = "    " substr(line, cut + 1)
      }
      print line
    }
    /^```/ { fenced = !fenced; shell = ($0 ~ /^```(sh|bash)/); print; next }
    fenced { code($0); next }
    /^## / { print "# " toupper(substr($0, 4)); next }
    /^### / { print "## " substr($0, 5); next }
    # An option, "- `--name VALUE`: what it does", becomes a tagged entry.
    /^- `-[^`]*`(, `-[^`]*`)*: / {
      i = index($0, "`: ")
      print ""
      print substr($0, 3, i - 2)
      print ": " substr($0, i + 3)
      next
    }
    { print }'
} >"$md"
page=${out%.gz}
{
  # Tables go through tbl: the first line says so, as man(1) expects.
  # Paths and options are neither hyphenated nor spread to the margin (.TH
  # turns hyphenation back on).
  printf "'\\\\\" t\n"
  # go-md2man 2.0.2 ends a table cell with "T}" and begins the next one on
  # a line of its own ("\tT{"), which tbl takes for a new row: joined.
  go-md2man -in "$md" | sed '/^\.TH /a .nh\n.ad l' | perl -0pe 's/^T\}\n\t/T}\t/mg'
} >"$page"
gzip -9 -n -f "$page"
