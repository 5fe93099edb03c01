#!/bin/sh
# ccache prefix (CCACHE_PREFIX): appends "user sys wall|command" of each
# compile to $LUMO_TU_TIMES.
exec /usr/bin/time -q -a -o "$LUMO_TU_TIMES" -f "%U %S %e|%C" "$@"
