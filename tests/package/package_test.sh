#!/usr/bin/env bash
# The Debian package of this build: what it holds, what it depends on, and that its
# programs run from an unpacked root with nothing of the build around them.
# Run by CTest (label package) with ZEL_BUILD_DIR and ZEL_PROJECT_VERSION set.
set -uo pipefail

build=${ZEL_BUILD_DIR:?}
version=${ZEL_PROJECT_VERSION:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# --- the package ----------------------------------------------------------------------
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: one .deb expected: ${debs[*]}"; exit 1; }
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version $(dpkg-deb -f "$deb" Version), not $version"

# Depends: the scan's library packages and the run-time ones no scan finds.
depends=$(dpkg-deb -f "$deb" Depends)
# One entry a line, version constraints dropped: "pipewire-pulse | pulseaudio" stays whole.
sed -e 's/, /\n/g' <<<"$depends" | sed -e 's/ ([^)]*)//g' >"$work/depends"
for needed in libc6 libstdc++6 libudev1 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6multimedia6 \
  qt6-wayland qt6-translations-l10n fonts-ipafont-gothic fonts-dejavu-core "pipewire-pulse | pulseaudio"; do
  grep -qxF "$needed" "$work/depends" || fail "Depends lacks $needed: $depends"
done

# Every file in its place; nothing under etc/: the installation file is the installer's.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/contents"
app=com.norvek.ZELFWUpdate
doc=/usr/share/doc/zel-fwupdate
expected=(
  /usr/bin/ZELFWUpdate /usr/bin/ZELCHIPFWUpdate /usr/bin/zel-reader-sim
  /usr/share/applications/$app.desktop /usr/share/applications/$app.rewrite.desktop
  /usr/share/metainfo/$app.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/$app.svg
  /usr/share/man/man1/ZELFWUpdate.1.gz /usr/share/man/man1/ZELCHIPFWUpdate.1.gz
  /usr/share/man/man1/zel-reader-sim.1.gz
  /usr/lib/udev/rules.d/60-zel-serial-low-latency.rules
  $doc/examples/installation.ini $doc/examples/line.conf.example $doc/copyright $doc/changelog.gz $doc/README.md
  /usr/lib/systemd/system/zel-fwupdate-line@.service
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app.png")
done
for path in "${expected[@]}"; do
  grep -qxF "$path" "$work/contents" || fail "not in the package: $path"
done
grep -q '^/etc/' "$work/contents" && fail "files under /etc: $(grep '^/etc/' "$work/contents" | tr '\n' ' ')"

root=$work/root
dpkg-deb -x "$deb" "$root"
for size in 16 22 24 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$app.png
  # The PNG header's width and height, 4 bytes each from offset 16.
  [ "$(od -An -tx1 -j16 -N8 "$png" | tr -d ' \n')" = "$(printf '%08x%08x' "$size" "$size")" ] ||
    fail "$png is not ${size}x${size}"
done
grep -q "version=\"$version\"" "$root/usr/share/metainfo/$app.metainfo.xml" || fail "metainfo release is not $version"
zcat "$root$doc/changelog.gz" | head -1 | grep -qF "zel-fwupdate ($version)" || fail "changelog is not for $version"

# --- the line service -----------------------------------------------------------------
# No maintainer script may restart (or stop) the line on an upgrade: that would interrupt the
# readers being written.
dpkg-deb -e "$deb" "$work/control"
for script in preinst postinst prerm postrm; do
  [ -f "$work/control/$script" ] || continue
  if grep -Eq 'systemctl|deb-systemd-invoke|invoke-rc\.d|service ' "$work/control/$script"; then
    fail "the maintainer script $script starts, stops or restarts services: $(grep -E 'systemctl|deb-systemd-invoke|invoke-rc\.d|service ' "$work/control/$script" | head -3)"
  fi
done
unit=$root/usr/lib/systemd/system/zel-fwupdate-line@.service
grep -qxF 'EnvironmentFile=/etc/NORVEK/line-%i.conf' "$unit" || fail "the unit does not read /etc/NORVEK/line-%i.conf"
grep -q '^PrivateDevices=' "$unit" && fail "the unit hides the serial devices (PrivateDevices)"
# Exit 3 (records of readers not in the records file) is a failure the unit must show.
grep '^SuccessExitStatus=' "$unit" | grep -qw 3 && fail "the unit counts exit 3 (records not written) as success"
# Every variable the unit's command line uses is one the example sets.
for variable in $(grep '^ExecStart=' "$unit" | grep -oE '[$][{]?ZEL_[A-Z_]+' | tr -d '${'); do
  grep -q "^$variable=" "$root$doc/examples/line.conf.example" || fail "line.conf.example does not set $variable"
done

# systemd-analyze verify on an instance, as installed: the unpacked package over this system's
# own units (the unit's dependencies, sysinit.target and the like, are the system's). The
# manual page its Documentation= names is looked up in the package.
if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: systemd-analyze verify: systemd-analyze is not installed (scripts/setup.sh installs the systemd package)"
elif [ ! -f /usr/lib/systemd/system/sysinit.target ]; then
  echo "SKIP: systemd-analyze verify: this system has no systemd units (/usr/lib/systemd/system/sysinit.target) to verify against"
else
  verify_root=$work/verify-root
  cp -a "$root" "$verify_root"
  cp -an /usr/lib/systemd/system/. "$verify_root/usr/lib/systemd/system/"
  out=$(MANPATH="$verify_root/usr/share/man" timeout 120 systemd-analyze verify --root="$verify_root" \
    zel-fwupdate-line@test.service 2>&1)
  code=$?
  # Unknown keys and bad values are only warned about: any word from it is a failure.
  [ $code -eq 0 ] && [ -z "$out" ] || fail "systemd-analyze verify zel-fwupdate-line@test.service exited $code: $out"
fi

# --- the programs, from the unpacked root, without the build's libraries or a display ---
run_bare() {
  env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u ZEL_COM_DIR -u ZEL_INSTALLATION \
    timeout 120 "$@"  # ends at once; only a hang takes this long (generous for a loaded machine)
}
for program in ZELFWUpdate ZELCHIPFWUpdate zel-reader-sim; do
  for flag in --version --help; do
    out=$(run_bare "$root/usr/bin/$program" "$flag" 2>"$work/stderr")
    code=$?
    [ $code -eq 0 ] || fail "$program $flag exited $code: $(head -c 300 "$work/stderr")"
    [ -n "$out" ] || fail "$program $flag printed nothing on standard output"
  done
done

# The installed updater writes the chip updater it carries into the user's data folder
# (the folder beside it cannot be made: the chip updater is a file of that name there),
# then finds no port (the ports folder is empty) and ends with 2 by itself. Its installation
# file holds values of this test only, so that its preflight lets it go as far as the port.
mkdir -p "$work/ports" "$work/data" "$work/config/NORVEK" "$work/home"
cat >"$work/config/NORVEK/installation.ini" <<'INI'
[Installation]
ProgramModeCode=000000000
IdCode1=TESTTESTTESTTEST
IdCode2=00000000000000000000000000000000
HandshakeSeed0=0x0001
HandshakeSeed1=0x0002
INI
chmod 600 "$work/config/NORVEK/installation.ini"
env -u LD_LIBRARY_PATH -u ZEL_INSTALLATION QT_QPA_PLATFORM=offscreen ZEL_UNATTENDED=1 ZEL_INSTALL_ROOT="$root" \
  HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" ZEL_COM_DIR="$work/ports" \
  timeout 120 "$root/usr/bin/ZELFWUpdate" --auto --port 1 >"$work/updater.out" 2>&1
code=$?
[ $code -eq 2 ] || fail "ZELFWUpdate --auto --port 1 without a port exited $code, not 2: $(tail -c 600 "$work/updater.out")"
data=$work/data/NORVEK/ZELFWUpdate
chip=$data/ZELCHIPFWUpdate
if [ -f "$chip" ] && [ -x "$chip" ]; then
  [ "$(head -c 4 "$chip" | od -An -c | tr -d ' ')" = "177ELF" ] || fail "$chip is not a program"
else
  fail "no executable chip updater at $chip: $(ls -la "$data" 2>&1)"
fi
[ -s "$data/ZELFWUpdate.log" ] || fail "no log in $data"

# --- installed use: nothing is written beside the programs, for root and for a user -----
# ZEL_INSTALL_ROOT tells the programs that the unpacked root stands where the package
# installs (its /usr is the package's prefix). The updater runs as above; the chip updater
# is run by hand, answers its port dialog unattended and ends at the missing port. Settings
# files go to the user's configuration folder, logs to the data folder.
installed_use() {
  local who=$1 home=$2
  shift 2
  local before after
  before=$(ls -A "$root/usr/bin" | tr '\n' ' ')
  mkdir -p "$home/config/NORVEK" "$home/data" "$home/ports"
  cp "$work/config/NORVEK/installation.ini" "$home/config/NORVEK/installation.ini"
  [ $# -eq 0 ] || chown -R 65534:65534 "$home"
  local envs=(QT_QPA_PLATFORM=offscreen ZEL_UNATTENDED=1 ZEL_INSTALL_ROOT="$root" HOME="$home"
    XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home" ZEL_COM_DIR="$home/ports")
  "$@" env -u LD_LIBRARY_PATH -u ZEL_INSTALLATION -u DISPLAY -u WAYLAND_DISPLAY "${envs[@]}" \
    timeout 60 "$root/usr/bin/ZELFWUpdate" --auto --port 1 >"$home/updater.out" 2>&1
  code=$?
  [ $code -eq 2 ] || fail "$who: installed ZELFWUpdate --auto --port 1 exited $code, not 2: $(tail -c 600 "$home/updater.out")"
  "$@" env -u LD_LIBRARY_PATH -u ZEL_INSTALLATION -u DISPLAY -u WAYLAND_DISPLAY "${envs[@]}" \
    timeout 60 "$root/usr/bin/ZELCHIPFWUpdate" >"$home/chip.out" 2>&1
  code=$?
  [ $code -lt 124 ] || fail "$who: installed ZELCHIPFWUpdate by hand did not end by itself ($code)"
  after=$(ls -A "$root/usr/bin" | tr '\n' ' ')
  [ "$after" = "$before" ] || fail "$who: written beside the programs: $before-> $after"
  grep -h 'NG: ' "$home/updater.out" "$home/chip.out" | grep -v -e 'no serial port' -e 'COM1' >"$home/ng"
  [ -s "$home/ng" ] && fail "$who: NG lines other than the missing port: $(head -c 400 "$home/ng")"
  [ -s "$home/config/NORVEK/ZELFWUpdate.ini" ] || fail "$who: no settings file in $home/config/NORVEK: $(ls "$home/config/NORVEK")"
  [ -s "$home/config/NORVEK/ZELCHIPFWUpdate.ini" ] || fail "$who: the chip updater by hand kept no settings file in $home/config/NORVEK"
  local data=$home/data/NORVEK/ZELFWUpdate
  [ -s "$data/ZELFWUpdate.log" ] || fail "$who: no updater log in $data"
  [ -s "$data/ZELCHIPFWUpdate.log" ] || fail "$who: the chip updater by hand kept no log in $data"
}
if [ "$(id -u)" -eq 0 ]; then
  installed_use root "$work/as-root"
  # An unprivileged user (nobody's ids, no account needed) may read and run the programs.
  chmod 755 "$work"
  installed_use user "$work/as-user" setpriv --reuid=65534 --regid=65534 --clear-groups --
else
  installed_use user "$work/as-user"
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package $(basename "$deb"): contents, dependencies and programs as expected"
