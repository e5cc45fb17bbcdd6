#!/usr/bin/env bash
# Makes a signed release file (.zfw) of a ROM image and a chip image:
#   scripts/make-release.sh --key SECRET_KEY --out F.zfw ROM CHIP ROMVER CHIPVER [--id ID] [--notes TEXT]
#                           [--min-program-version V]
#
# ROMVER and CHIPVER are what the reader reports after the update, 9 printable ASCII
# characters each with trailing blanks kept (quote them: "2.10R231 "); their first four
# characters must agree. The release file is a plain ustar archive of
#   chip.hex              the chip image (Intel HEX), at most 16 MiB
#   release.json          the manifest: versions, model, each image's size and SHA-256
#   release.json.minisig  minisign's signature of the manifest
#   rom.mot               the ROM image (S-records), at most 16 MiB
# in that (sorted) order, every member owned by 0:0 without names, mode 0644, time 0, so
# the same inputs give the same file byte for byte.
#
# --key: a minisign secret key; minisign asks for its password on the terminal when it has
#   one (a key made with -W has none, and signs without asking).
# --id: the release id, 1 to 64 of A-Z a-z 0-9 . _ + -. Default: both versions without
#   their trailing blanks (other blanks and characters outside that set made "_"), then
#   today's UTC date: "2.10R231-2.10CHIP-20250601".
# --min-program-version: the lowest updater version that may install the release
#   (dot-separated numbers); default the project version in CMakeLists.txt.
# The trusted comment of the signature is "release <id>".
# The model is the one the updater writes (kSupportedModel in updater/core/reader_frames.h).
#
# Exit codes: 0 written; 1 a tool failed (signing included); 2 bad arguments.
set -euo pipefail
export LC_ALL=C

readonly model="KDX48    "
readonly max_image_bytes=$((16 * 1024 * 1024))
here=$(cd "$(dirname "$0")" && pwd)

usage() {
  echo "usage: make-release.sh --key SECRET_KEY --out F.zfw ROM CHIP ROMVER CHIPVER [--id ID] [--notes TEXT] [--min-program-version V]" >&2
}

refuse() {
  echo "make-release.sh: $*" >&2
  usage
  exit 2
}

key="" out="" id="" notes="" min_version=""
positional=()
while (($#)); do
  case $1 in
    --key | --out | --id | --notes | --min-program-version)
      (($# >= 2)) || refuse "$1 needs a value"
      case $1 in
        --key) key=$2 ;;
        --out) out=$2 ;;
        --id) id=$2 ;;
        --notes) notes=$2 ;;
        --min-program-version) min_version=$2 ;;
      esac
      shift 2
      ;;
    --*) refuse "unknown option $1" ;;
    *)
      positional+=("$1")
      shift
      ;;
  esac
done
((${#positional[@]} == 4)) || refuse "ROM, CHIP, ROMVER and CHIPVER are needed, ${#positional[@]} given"
rom=${positional[0]} chip=${positional[1]} rom_version=${positional[2]} chip_version=${positional[3]}

[ -n "$key" ] || refuse "--key is needed"
[ -n "$out" ] || refuse "--out is needed"
[ ! -d "$out" ] || refuse "--out names a folder: $out"
[ -f "$key" ] || refuse "no secret key file: $key"
for image in "$rom" "$chip"; do
  [ -f "$image" ] || refuse "no such file: $image"
  size=$(stat -L -c %s -- "$image")
  ((size >= 1 && size <= max_image_bytes)) || refuse "$image holds $size bytes, 1 to $max_image_bytes allowed"
done
for version in "$rom_version" "$chip_version"; do
  [[ ${#version} -eq 9 && $version =~ ^[[:print:]]+$ ]] ||
    refuse "a version is 9 printable ASCII characters, trailing blanks included: \"$version\""
done
[ "${rom_version:0:4}" = "${chip_version:0:4}" ] ||
  refuse "ROM and chip versions differ in their first four characters: \"$rom_version\", \"$chip_version\""

if [ -z "$id" ]; then
  trimmed() { local v=$1; v=${v%"${v##*[! ]}"}; printf '%s' "${v//[^A-Za-z0-9._+-]/_}"; }
  id="$(trimmed "$rom_version")-$(trimmed "$chip_version")-$(date -u +%Y%m%d)"
fi
[[ $id =~ ^[A-Za-z0-9._+-]{1,64}$ ]] || refuse "a release id is 1 to 64 of A-Z a-z 0-9 . _ + -: \"$id\""
if [ -z "$min_version" ]; then
  min_version=$(sed -n 's/^project(ZELFWUpdate VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")
fi
[[ $min_version =~ ^[0-9]{1,9}(\.[0-9]{1,9}){0,7}$ ]] ||
  refuse "--min-program-version is dot-separated numbers: \"$min_version\""

for tool in jq minisign tar sha256sum; do
  command -v "$tool" >/dev/null || { echo "make-release.sh: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/stage
mkdir "$stage"
cp -- "$rom" "$stage/rom.mot"
cp -- "$chip" "$stage/chip.hex"

digest() { sha256sum -- "$1" | cut -d ' ' -f 1; }
jq -n \
  --arg id "$id" --arg model "$model" --arg rom_version "$rom_version" --arg chip_version "$chip_version" \
  --arg min_version "$min_version" --arg notes "$notes" \
  --argjson rom_size "$(stat -c %s "$stage/rom.mot")" --arg rom_sha256 "$(digest "$stage/rom.mot")" \
  --argjson chip_size "$(stat -c %s "$stage/chip.hex")" --arg chip_sha256 "$(digest "$stage/chip.hex")" \
  '{format: 1, id: $id, model: $model, romVersion: $rom_version, chipVersion: $chip_version,
    minProgramVersion: $min_version, notes: $notes,
    images: {rom: {member: "rom.mot", size: $rom_size, sha256: $rom_sha256},
             chip: {member: "chip.hex", size: $chip_size, sha256: $chip_sha256}}}' >"$stage/release.json"

minisign -S -s "$key" -m "$stage/release.json" -x "$stage/release.json.minisig" -t "release $id" >/dev/null ||
  { echo "make-release.sh: minisign could not sign the manifest" >&2; exit 1; }

chmod 0644 "$stage"/*
tar --format=ustar --owner=0 --group=0 --numeric-owner --mtime=@0 --mode=0644 --no-recursion \
  -C "$stage" -cf "$work/release.zfw" chip.hex release.json release.json.minisig rom.mot
mv -f -- "$work/release.zfw" "$out"
echo "$out: release $id"
