#!/usr/bin/env bash
# Adds a deb-src entry for the archive the machine's packages come from, so that
# `apt-get source` gives the sources of exactly the desktop's libraries (security updates
# included: the desktop's libpng comes from there).
set -euo pipefail
if grep -rqs '^Types:.*deb-src\|^deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then exit 0; fi
if [ "$(id -u)" -ne 0 ]; then
  echo "ensure-deb-src: no deb-src entry; as root add one for your Debian archive" >&2
  exit 1
fi
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
cat >/etc/apt/sources.list.d/shadeview-src.sources <<SRC
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
apt-get update -qq
