#!/usr/bin/env bash
# Builds the Debian package with the README's own commands in a copy of the source tree and
# checks what it holds; as root, installs it, starts the installed program for a fresh user, has
# it export a report into a workbook of a headless office, closes it, and removes the package:
# the machine must be as it was before. Exit code 77 marks a skip.
# Usage: deb_package.sh <source folder> <driver plugin folder> <ON|OFF: spreadsheet module built>
set -euo pipefail
source=$1
plugins=$2
module=$3
work=$(mktemp -d)
office_pid=
installed=
cleanup() {
    # A run that failed half-way leaves no package behind either.
    [ -n "$installed" ] && dpkg -r ktrcontrol >/dev/null 2>&1 || true
    if [ -n "$office_pid" ]; then
        kill -TERM -- "-$office_pid" 2>/dev/null || true
        for _ in $(seq 50); do kill -0 -- "-$office_pid" 2>/dev/null || break; sleep 0.2; done
        kill -KILL -- "-$office_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

for tool in cmake ninja cpack dpkg-deb dpkg-shlibdeps desktop-file-validate file ldd; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool missing (scripts/install-deps.sh)"; exit 77; }
done

# The README's package commands as written, run in a copy of the source tree; the last one
# (installing with sudo and apt) is done below with dpkg, so that no other package comes along.
awk '/^## Distribution folder and Debian package/ { section = 1; next }
     section && /^```sh/ { block = 1; next }
     block && /^```/ { exit }
     block { print }' "$source/README.md" >"$work/readme-commands"
grep -v '^sudo ' "$work/readme-commands" >"$work/build.sh"
grep -q 'cpack' "$work/build.sh" || { cat "$work/readme-commands"; fail "no package commands in the README"; }
mkdir "$work/src"
tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/src" -xf -
started_build=$(date +%s)
# A compiler cache in use (CI or a developer machine) sees the copy as the same tree each time.
(cd "$work/src" && CCACHE_BASEDIR="$work/src" bash -euo pipefail "$work/build.sh") >"$work/build.log" 2>&1 \
    || { tail -n 60 "$work/build.log"; fail "the README's package commands failed"; }
echo "the README's package commands took $(( $(date +%s) - started_build )) s"
rel=$work/src/build-rel
deb=$(ls "$rel"/package/ktrcontrol_*_amd64.deb)
version=$(dpkg-deb -f "$deb" Version)
echo "package: $(basename "$deb")"

# The distribution folder and its tarball: the medium of the setup program, the spreadsheet
# module beside the program.
dist_files="ktrcon setup ktrsim ktrcon.svg simgpib/libgpib.so.0 doc/KTRGUI.PDF doc/KTRMAN.PDF"
[ "$module" = ON ] && dist_files="$dist_files libktrcalc.so"
tar -tzf "$rel/ktrcontrol-$version.tar.gz" >"$work/tarball" || fail "no tarball ktrcontrol-$version.tar.gz"
for f in $dist_files; do
    [ -f "$rel/dist/$f" ] || fail "$f not in the distribution folder"
    grep -qx "ktrcontrol-$version/$f" "$work/tarball" || fail "$f not in the tarball"
done

# Every file the program loads at run time is in the package.
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' >"$work/contents"
needed="/usr/bin/ktrcon /usr/bin/ktrsim /usr/bin/ktrcon-run /usr/lib/ktrcontrol/ktrcon
        /usr/lib/ktrcontrol/ktrcon.packaged /usr/lib/ktrcontrol/simgpib/libgpib.so.0
        /usr/share/doc/ktrcontrol/KTRGUI.PDF /usr/share/doc/ktrcontrol/KTRMAN.PDF
        /usr/share/applications/ktrcontrol.desktop
        /usr/share/icons/hicolor/scalable/apps/ktrcontrol.svg"
[ "$module" = ON ] && needed="$needed /usr/lib/ktrcontrol/libktrcalc.so"
for f in $needed; do
    grep -qx "$f" "$work/contents" || fail "$f not in the package"
done
# The program's libraries are dependencies; the office only a recommendation.
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Depends: $depends"
echo "Recommends: $recommends"
for lib in libqt6widgets6 libqt6serialport6 libqt6charts6 libc6; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib"
done
grep -Eq 'libreoffice|libuno|ure' <<<"$depends" && fail "Depends asks for the office"
grep -q 'fonts-dejavu-core' <<<"$recommends" || fail "Recommends lacks fonts-dejavu-core"
if [ "$module" = ON ]; then
    for p in libreoffice-calc libuno-cppu3 libuno-sal3; do
        grep -q "$p" <<<"$recommends" || fail "Recommends lacks $p"
    done
fi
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

installed=yes
dpkg_retry dpkg -i "$deb" || fail "dpkg -i failed"
[ "$(dpkg-query -W -f='${db:Status-Status}' ktrcontrol)" = installed ] || fail "not installed"

# Each installed program finds every library it links.
for f in $(grep -E '^/usr/(bin|lib/ktrcontrol)/' "$work/contents"); do
    [ -f "$f" ] && file -b "$f" | grep -q 'ELF' || continue
    ! ldd "$f" | grep 'not found' || fail "$f: a library is missing"
done

# A fresh user (as root here, whose rights reach the installed folders): the launcher starts the
# program in the user's settings folder; the program keeps what it writes by itself in the
# user's data folder. With the spreadsheet module, the installed program exports a report into a
# workbook of a headless office of this test's own, which it finds on its pipe, and reads it back.
home=$work/home
mkdir -p "$home/cwd"
printf 'Test-Report:\r\nReporter:;Zelbor-Electronic\r\nUnit:;KTR Power Source\r\nSerial #:;0505000120\r\nDate:;14.12.26\r\n\r\nStep;Comment;Lower Limit;Test Result;Upper Limit;Mark\r\n 3;Volt check;225.000;230.100;235.000;\r\n 4;Current;0.000;1.500;1.000;Error!\r\n' \
    >"$home/board.rpt"
# Without a display, in a login session of its own: the program's office pipe is then
# "ktrcon_<uid>_s<session>_dnodisplay", which no other office on this machine listens on.
session="pkgtest$$"
run_env=(HOME="$home" QT_QPA_PLATFORM=offscreen XDG_SESSION_ID="$session")
if [ "$module" = ON ]; then
    soffice=$(command -v soffice) || fail "the module was built but no office is installed"
    pipe="ktrcon_$(id -u)_s${session}_dnodisplay"
    setsid "$soffice" --headless --norestore --nologo --nodefault \
        "--accept=pipe,name=$pipe;urp;StarOffice.ComponentContext" \
        "-env:UserInstallation=file://$work/office-profile" >"$work/office.log" 2>&1 &
    office_pid=$!
    run_env+=(QT_PLUGIN_PATH="$plugins" QT_QPA_GENERIC_PLUGINS=ktrexportdriver
              KTR_DRIVER_PIPE="$pipe" KTR_DRIVER_REPORT="$home/board.rpt"
              KTR_DRIVER_WORKBOOK="$home/Mappe.ods" KTR_DRIVER_RESULT="$work/driver.txt"
              SAL_USE_VCLPLUGIN=svp)
    limit=600
else
    echo "no export through the installed program: it only starts and ends"
    limit=15
fi
started_run=$(date +%s)
(cd "$home/cwd" && env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY "${run_env[@]}" \
    timeout -s TERM "$limit" /usr/bin/ktrcon >"$work/run.log" 2>&1) || true
echo "the installed program ran $(( $(date +%s) - started_run )) s"
if [ "$module" = ON ]; then
    [ -f "$work/driver.txt" ] || { cat "$work/run.log"; fail "the export did not come to an end"; }
    cat "$work/driver.txt"
    [ "$(head -n 1 "$work/driver.txt")" = ok ] || { cat "$work/run.log"; fail "the export through the installed program failed"; }
    # The report's header and rows (the serial number kept as the text it is, leading zero
    # included).
    for cell in '2,2: Zelbor-Electronic' '4,2: 0505000120' '8,2: Volt check' '9,6: Error!'; do
        grep -qx "$cell" "$work/driver.txt" || fail "the workbook lacks cell $cell"
    done
    [ -f "$home/.local/share/ktrcon/KTRCON.efg" ] || fail "no KTRCON.efg in the user's data folder"
    # The program found the office on its pipe; one started by the program would have made its
    # profile in the user's data folder (and would outlive this test).
    [ ! -e "$home/.local/share/ktrcon/office" ] || fail "the program started an office of its own"
fi
[ -f "$home/.config/ktrcon/KTRCON.cfg" ] || { cat "$work/run.log"; fail "no KTRCON.cfg in the settings folder"; }
[ ! -e "$home/cwd/KTRCON.cfg" ] && [ ! -e "$home/KTRCON.cfg" ] || fail "KTRCON.cfg outside the settings folder"
find /usr/lib/ktrcontrol | sort >"$work/installed"
grep '^/usr/lib/ktrcontrol' "$work/contents" | sort | diff -u - "$work/installed" \
    || fail "the program wrote into its installation folder"

dpkg_retry dpkg -r ktrcontrol || fail "dpkg -r failed"
installed=
snapshot "$work/after"
[ ! -e /usr/lib/ktrcontrol ] || fail "/usr/lib/ktrcontrol left behind"
if ! diff -u "$work/before" "$work/after"; then
    # Another installer on this machine (apt in a parallel build) may have changed packages
    # meanwhile: then the comparison says nothing about this package.
    others=$(awk -v t="$started" '($1 " " $2) >= t && ($3 == "install" || $3 == "remove" || $3 == "upgrade" || $3 == "purge") && $4 !~ /^ktrcontrol/' /var/log/dpkg.log 2>/dev/null || true)
    if [ -n "$others" ]; then
        echo "SKIP: other packages changed meanwhile:"; echo "$others"; exit 77
    fi
    fail "the machine changed"
fi
echo "installed, used and removed cleanly"
