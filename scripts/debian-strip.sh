#!/bin/sh
# Strips a program as Debian's dh_strip does: the symbols, and the compiler's notes that
# lintian reports as unneeded sections.
exec strip --remove-section=.comment --remove-section=.note "$@"
