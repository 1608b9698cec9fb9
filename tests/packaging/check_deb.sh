#!/bin/sh
# Checks the Debian package that `make package` built: the files it must carry, the host's .service
# file, desktop entry and the machine's registry defaults as an installed system reads them, the
# dependencies that the libraries do not bring, and lintian with no error.
#
#   tests/packaging/check_deb.sh PACKAGE-FOLDER
#
# Exit status 77 (skipped) when dpkg-deb or lintian is missing or no package has been built.
set -eu

folder=$1
skipped=77
for program in dpkg-deb lintian; do
    if ! command -v "$program" >/dev/null 2>&1; then
        echo "check-deb: skipped, because $program is not installed (scripts/install-deps.sh installs it)."
        exit $skipped
    fi
done
deb=$(ls -t "$folder"/tessaly_*.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ]; then
    echo "check-deb: skipped, because $folder holds no package: make package builds it (make test does too)."
    exit $skipped
fi
echo "check-deb: $deb"

failures=""
problem() { failures="$failures
  $1"; }

contents=$(dpkg-deb --contents "$deb" | sed 's/.* \.\//\//')
for file in /usr/bin/tessaly2 /usr/bin/pellany /usr/bin/kestrum-host \
            "/usr/share/kestrum/Employee data.sav" /usr/share/kestrum/bank.sav \
            /usr/share/dbus-1/services/org.kestrum.Host1.service \
            /etc/xdg/kestrum-platform/HKEY_CURRENT_USER.reg \
            /usr/share/mime/packages/kestrum-host.xml \
            /usr/share/doc/tessaly/copyright /usr/share/doc/tessaly/changelog.Debian.gz; do
    echo "$contents" | grep -qxF "$file" || problem "missing: $file"
done
for program in tessaly2 pellany kestrum-host; do
    for file in /usr/share/applications/$program.desktop /usr/share/metainfo/$program.metainfo.xml \
                /usr/share/icons/hicolor/scalable/apps/$program.svg /usr/share/man/man1/$program.1.gz; do
        echo "$contents" | grep -qxF "$file" || problem "missing: $file"
    done
done

file_text() { dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ".$1" 2>/dev/null; }
expect_line() {
    file_text "$1" | grep -qxF "$2" || problem "$1 lacks the line: $2"
}
# The session bus starts the installed host from this file, so its Exec is the installed path.
expect_line /usr/share/dbus-1/services/org.kestrum.Host1.service "Name=org.kestrum.Host1"
expect_line /usr/share/dbus-1/services/org.kestrum.Host1.service "Exec=/usr/bin/kestrum-host"
expect_line /usr/share/applications/kestrum-host.desktop "Exec=kestrum-host --window %F"
expect_line /usr/share/applications/kestrum-host.desktop "MimeType=application/x-kestrum-output;"
expect_line /usr/share/applications/tessaly2.desktop "Exec=tessaly2"
expect_line /usr/share/applications/pellany.desktop "Exec=pellany"

# The registry defaults give a fresh user the class registration of the host that the bus starts
# and the installed sample folder; the file is UTF-16 text with CRLF, as the store writes it.
defaults=/etc/xdg/kestrum-platform/HKEY_CURRENT_USER.reg
if echo "$contents" | grep -qxF "$defaults"; then
    defaults_text=$(file_text "$defaults" | iconv -f UTF-16 -t UTF-8 | tr -d '\r')
    for line in '[HKEY_CURRENT_USER\Software\Classes\Kestrum.Application\DBusServer]' \
                '"BusName"="org.kestrum.Host1"' '"ObjectPath"="/org/kestrum/Host1"' \
                '[HKEY_CURRENT_USER\Software\Kestrum\Kestrum for Windows\7.0\Kestrumwin]' \
                '"Directory"="/usr/share/kestrum"' '"LongFileNames"="1"'; do
        printf '%s\n' "$defaults_text" | grep -qxF "$line" || problem "$defaults lacks the line: $line"
    done
    # dpkg keeps an administrator's change to the file across upgrades only when it is a conffile.
    dpkg-deb --info "$deb" conffiles 2>/dev/null | grep -qxF "$defaults" || problem "$defaults is no conffile"
fi

# Qt's platform and SVG plugins and the font are no libraries of the programs, so dpkg-shlibdeps
# cannot find them; the libraries it finds must be there as well.
depends=$(dpkg-deb --field "$deb" Depends)
for package in qt6-qpa-plugins libqt6svg6 fonts-liberation libqt6widgets6 libsdbus-c++1; do
    echo "$depends" | tr ',|' '\n\n' | sed 's/^ *//;s/ .*//' | grep -qxF "$package" ||
        problem "Depends lacks $package: $depends"
done

# Stripped: no symbol table is left in the programs.
for program in tessaly2 pellany kestrum-host; do
    if command -v readelf >/dev/null 2>&1; then
        dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/bin/$program" >"${TMPDIR:-/tmp}/check-deb-$$"
        readelf -S "${TMPDIR:-/tmp}/check-deb-$$" | grep -q '\.symtab' && problem "/usr/bin/$program is not stripped"
        rm -f "${TMPDIR:-/tmp}/check-deb-$$"
    fi
done

lintian_status=0
findings=$(lintian --fail-on error "$deb" 2>&1) || lintian_status=$?
echo "$findings" | grep -v -e 'running with root privileges' -e '^$' || true
[ "$lintian_status" -eq 0 ] || problem "lintian reports an error (above)"

if [ -n "$failures" ]; then
    printf '%s\n' "check-deb: the package is wrong:$failures" >&2
    exit 1
fi
echo "check-deb: the package holds what it should, and lintian reports no error"
