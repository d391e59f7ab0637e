#!/usr/bin/env bash
# The options files the packages install as conffiles change only where a
# setting changes: an upgrade asks about a changed conffile, and a change
# to its comments alone would ask for nothing. Each file's settings (the
# lines that are neither comments nor blank) are compared with those of the
# last release that shipped it; where they are the same, the whole text
# must be that release's, byte for byte (its SHA-256 below).
# Usage: conffiles_check.sh SOURCE_DIR
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/e2e.sh"
trap stop_all EXIT
SOURCE=$1

# file | release | SHA-256 of the release's text | SHA-256 of its settings
RELEASED=(
  # 1.3.0 puts right the topic its comment named (kestrova/COM1/event): an
  # upgrade asks about it once, where the file was changed.
  "packaging/kestrova-read.default|1.3.0|65e661cfe6fff3f3311241e9e0cabf7bb9391aa4ac7fc60ce56ce8ee64598b82|efe8a9651e798c7b7f04704b19f2c7b51b5c9ae7e413d766826770172ce4b3de"
  "packaging/kestrova-read-bus.default|1.1.0|3d9893f9f5122ee157cf001267bdecf140d802e43a8f65ccb06d08dce09f6ef8|5bdeeb4af435360fbd126875fb623dd56ab0611f1fc98606042055a60ba7ea7d"
)
for entry in "${RELEASED[@]}"; do
  IFS='|' read -r file release all settings <<<"$entry"
  [[ -f $SOURCE/$file ]] || { fail "$file is missing"; continue; }
  now_all=$(sha256sum <"$SOURCE/$file" | cut -d' ' -f1)
  now_settings=$(grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$SOURCE/$file" | sha256sum | cut -d' ' -f1)
  if [[ $now_settings == "$settings" && $now_all != "$all" ]]; then
    fail "$file: its settings are $release's but its text is not: an upgrade would ask about comments" \
      "(put $release's text back; new words belong in docs/service.md)"
  fi
done
finish
