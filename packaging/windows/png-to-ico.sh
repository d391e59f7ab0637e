#!/usr/bin/env bash
# Wraps one PNG (256 pixels a side at most) in an .ico file, as Windows
# (Vista and later) takes it: the icon directory, one entry, the PNG itself.
# Usage: png-to-ico.sh IN.png OUT.ico
set -euo pipefail
png=$1
ico=$2
size=$(stat -c %s "$png")
# The width and height, big-endian, at bytes 16 and 20 of the PNG's header.
width=$(od -An -tu4 --endian=big -j16 -N4 "$png" | tr -d ' ')
height=$(od -An -tu4 --endian=big -j20 -N4 "$png" | tr -d ' ')
if ((width > 256 || height > 256)); then
  echo "png-to-ico: $png is ${width}x$height, more than 256 a side" >&2
  exit 1
fi
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }
{
  le16 0; le16 1; le16 1                          # reserved, an icon, one image
  printf "\\x$(printf %02x $((width & 255)))\\x$(printf %02x $((height & 255)))"  # 256 is 0
  printf '\x00\x00'                               # no palette count, reserved
  le16 1; le16 32                                 # planes, bits a pixel
  le32 "$size"; le32 22                           # the PNG's size, where it starts
  cat "$png"
} >"$ico.new"
mv "$ico.new" "$ico"
