#!/bin/sh
# Runs inside a private session bus (dbus-run-session): starts tracker3's
# file miner on $HOME/Documents only, waits until it has indexed the file
# whose URI is given, runs the erase given after "--", and says what the
# index holds of it before and after ("indexed" / "not indexed" lines). HOME and the XDG folders are
# the caller's; everything the miner writes stays under them.
set -u
uri=$1
shift
[ "$1" = "--" ] && shift
schema=org.freedesktop.Tracker3.Miner.Files
gsettings set $schema index-recursive-directories "['$HOME/Documents']" || exit 3
gsettings set $schema index-single-directories "[]"
gsettings set $schema index-applications false
gsettings set $schema initial-sleep 0
tracker3 daemon -s >/dev/null 2>&1 || exit 3
indexed() {
    tracker3 sparql -b $schema -q "SELECT ?u WHERE { ?u a nfo:FileDataObject }" 2>/dev/null | grep -qF "$uri" && echo yes
}
# The miner says when it is done only through its status; asked every 200 ms, 60 s at most.
i=0
while [ -z "$(indexed)" ] && [ $i -lt 300 ]; do sleep 0.2; i=$((i + 1)); done
[ -n "$(indexed)" ] && echo "indexed before" || echo "not indexed before"
"$@"
echo "erase exit $?"
[ -n "$(indexed)" ] && echo "indexed after" || echo "not indexed after"
tracker3 daemon -t >/dev/null 2>&1
exit 0
