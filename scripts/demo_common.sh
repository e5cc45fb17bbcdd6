# shellcheck shell=bash
# What the two demos share (sourced by scripts/demo.sh and scripts/demo_station.sh).

# An installation file with values drawn for this run only (ID codes: 16 hex characters).
demo_write_installation() {
  local file=$1 digits
  digits=$(od -An -N9 -tu1 /dev/urandom | awk '{for (i = 1; i <= NF; i++) printf "%d", $i % 10}')
  cat > "$file" <<INI
[Installation]
ProgramModeCode=$digits
IdCode1=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
IdCode2=$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
HandshakeSeed0=0x$(od -An -N2 -tx2 /dev/urandom | tr -d ' ')
HandshakeSeed1=0x$(od -An -N2 -tx2 /dev/urandom | tr -d ' ')
TCPServAddr=127.0.0.1
INI
}

# The carried image's CRC ("0x400C"). The image is generated deterministically: generating
# it again into FOLDER gives its CRC, and says so when the result differs from the carried one.
demo_image_crc() {
  local bin=$1 folder=$2 crc
  "$bin/zel-make-standin-images" "$folder" >"$folder.out" || return 1
  crc=$(sed -n 's/^flash CRC ([^)]*): \([0-9A-F]*\)$/0x\1/p' "$folder.out")
  cmp -s "$folder/firmware/rx231.mot" resources/firmware/rx231.mot || crc="$crc (regenerated image differs from the carried one!)"
  echo "$crc"
}

# Waits until the stand-in PID has made its link LINK (5 s at most); false when it did not.
demo_wait_for_link() {
  local link=$1 pid=$2
  for _ in $(seq 100); do
    [ -e "$link" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -e "$link" ]
}
