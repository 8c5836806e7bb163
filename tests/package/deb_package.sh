#!/usr/bin/env bash
# Builds the Debian package with CPack, checks what it holds, and - as root - installs it,
# starts the program through its launcher once, and removes it again: the machine must be as
# it was before. Exit code 77 marks a skip.
# Usage: deb_package.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (scripts/install-deps.sh)"; exit 77; }
done

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/out/ktrcontrol_*.deb)
echo "package: $(basename "$deb")"

fail() { echo "FAIL: $*"; exit 1; }

# The files the package must hold.
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/contents"
for f in /usr/bin/ktrcon /usr/bin/ktrsim /usr/lib/ktrcontrol/ktrcon \
         /usr/lib/ktrcontrol/simgpib/libgpib.so.0 \
         /usr/share/doc/ktrcontrol/KTRGUI.PDF /usr/share/doc/ktrcontrol/KTRMAN.PDF \
         /usr/share/applications/ktrcontrol.desktop \
         /usr/share/icons/hicolor/scalable/apps/ktrcontrol.svg; do
    grep -qx "$f" "$work/contents" || fail "$f not in the package"
done
# Dependencies come from the libraries the programs link.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6serialport6 libc6; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/ktrcontrol.desktop" \
    || fail "packaged desktop entry invalid"
head -c 5 "$work/root/usr/share/doc/ktrcontrol/KTRGUI.PDF" | grep -q '%PDF-' || fail "KTRGUI.PDF is no PDF"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing the package needs root"
    exit 77
fi

# One install test at a time on this machine (several build folders may run their tests).
exec 9>/tmp/ktrcontrol-deb-test.lock
flock 9

dpkg_retry() {
    for _ in $(seq 30); do
        if out=$("$@" 2>&1); then return 0; fi
        grep -q "lock" <<<"$out" || { echo "$out"; return 1; }
        sleep 2
    done
    echo "$out"; return 1
}

# A package left behind by an interrupted run is removed first.
if dpkg-query -W -f='${db:Status-Status}' ktrcontrol 2>/dev/null | grep -q installed; then
    dpkg_retry dpkg -r ktrcontrol
fi

snapshot() {
    local dirs=() d
    for d in /usr/bin /usr/lib/ktrcontrol /usr/share/applications /usr/share/doc/ktrcontrol \
             /usr/share/icons/hicolor; do
        [ -e "$d" ] && dirs+=("$d")
    done
    {
        dpkg-query -W -f='${Package} ${Version} ${db:Status-Status}\n' | sort
        find "${dirs[@]}" -xdev ! -type f | sort
        find "${dirs[@]}" -xdev -type f -exec sha256sum {} + | sort -k2
    } >"$1"
}
snapshot "$work/before"
started=$(date '+%Y-%m-%d %H:%M:%S')

dpkg_retry dpkg -i "$deb" || fail "dpkg -i failed"
[ "$(dpkg-query -W -f='${db:Status-Status}' ktrcontrol)" = installed ] || fail "not installed"

# The launcher starts the program in the user's settings folder, made when needed, and the
# program keeps its settings file there when it ends.
home=$work/home
mkdir -p "$home/cwd"
(cd "$home/cwd" && HOME=$home XDG_CONFIG_HOME=$home/config QT_QPA_PLATFORM=offscreen \
    ASAN_OPTIONS=detect_leaks=0 timeout -s TERM 15 /usr/bin/ktrcon >"$work/run.log" 2>&1) || true
[ -f "$home/config/ktrcon/KTRCON.cfg" ] || { cat "$work/run.log"; fail "no KTRCON.cfg in the settings folder"; }
[ ! -e "$home/cwd/KTRCON.cfg" ] && [ ! -e "$home/KTRCON.cfg" ] || fail "KTRCON.cfg outside the settings folder"

dpkg_retry dpkg -r ktrcontrol || fail "dpkg -r failed"
snapshot "$work/after"
if ! diff -u "$work/before" "$work/after"; then
    # Another installer on this machine (apt in a parallel build) may have changed packages
    # meanwhile: then the comparison says nothing about this package.
    others=$(awk -v t="$started" '($1 " " $2) >= t && ($3 == "install" || $3 == "remove" || $3 == "upgrade" || $3 == "purge") && $4 !~ /^ktrcontrol/' /var/log/dpkg.log 2>/dev/null || true)
    if [ -n "$others" ]; then
        echo "SKIP: other packages changed meanwhile:"; echo "$others"; exit 77
    fi
    fail "the machine changed"
fi
echo "installed and removed cleanly"
