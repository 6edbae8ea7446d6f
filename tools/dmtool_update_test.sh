#!/usr/bin/env bash
# End to end on the update check against a small HTTP server of our own on
# 127.0.0.1 (python3, a port from the operating system): the 72-hour hold,
# the language document and the language-neutral one, an identical answer,
# a new one and NewUpdate, two 404 answers, a document that is too large, a
# redirect, and the headers the server sees.
# Usage: dmtool_update_test.sh PATH_TO_DMTOOL
set -u
DMTOOL=$1
. "$(dirname "$0")/e2e_lib.sh"

# The server: files below ROOT; every request is logged as
# "PATH|User-Agent|Pragma|Cache-Control"; /moved answers a redirect to the
# language-neutral document.
cat > "$dir/server.py" <<'PY'
import http.server, os, sys
root, log, portfile = sys.argv[1], sys.argv[2], sys.argv[3]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log, "a") as f:
            f.write("%s|%s|%s|%s\n" % (self.path, self.headers.get("User-Agent"), self.headers.get("Pragma"),
                                        self.headers.get("Cache-Control")))
        if self.path.startswith("/moved/"):
            self.send_response(302)
            self.send_header("Location", "/dunmarrow/update/update.xml")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        path = os.path.join(root, self.path.lstrip("/"))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        body = open(path, "rb").read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(portfile + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(portfile + ".tmp", portfile)
server.serve_forever()
PY
mkdir -p "$dir/root/dunmarrow/update" "$dir/game"
: > "$dir/requests.log"
python3 "$dir/server.py" "$dir/root" "$dir/requests.log" "$dir/port" &
server=$!
trap 'kill $server 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$dir"' EXIT
for _ in $(seq 1 100); do [ -s "$dir/port" ] && break; sleep 0.1; done
[ -s "$dir/port" ] || fail "the test server did not start"
url="http://127.0.0.1:$(cat "$dir/port")"
doc="$dir/root/dunmarrow/update/update.xml"
requests() { wc -l < "$dir/requests.log" | tr -d ' '; }
check() { "$DMTOOL" update check "$dir/game" --server "$url" --time-limit 20 "$@" > "$dir/out.txt" 2>&1 ||
            fail "update check exited $?: $(cat "$dir/out.txt")"; }
has() { grep -qx "$1" "$dir/out.txt" || fail "no line '$1' in: $(cat "$dir/out.txt")"; }
newupdate() { printf '[Update]\r\nNewUpdate=%s\r\n' "$1" > "$dir/game/znSettings.ini"; }

# No language document: the English one is asked for (404), then the neutral
# one, which is stored; the find reaches NewUpdate.
printf '<help><p>first</p></help>\n' > "$doc"
newupdate 0
check
has "update: GET $url/dunmarrow/update/update.english.xml 404"
has "update: GET $url/dunmarrow/update/update.xml 200"
has "update: stored 26 bytes"
has "found 1"
has "NewUpdate 1"
cmp -s "$doc" "$dir/game/update.xml" || fail "update.xml is not the served document"
grep -q '^NewUpdate=1' "$dir/game/znSettings.ini" || fail "NewUpdate not written: $(cat "$dir/game/znSettings.ini")"
# The headers the server saw.
grep -q '^/dunmarrow/update/update.xml|Dunmarrow Updater|no-cache|no-cache$' "$dir/requests.log" ||
  fail "headers: $(cat "$dir/requests.log")"

# NewUpdate set: no request.
before=$(requests)
check
has "update: skipped NewUpdate is set"
has "found 0"
[ "$(requests)" = "$before" ] || fail "a request while NewUpdate is set"

# 71 hours old: no request; 72 hours: the check runs. An identical answer
# leaves the file and its time as they were.
newupdate 0
touch -d '71 hours ago' "$dir/game/update.xml"
before=$(requests)
check
has "update: skipped update.xml is 71 hours old"
[ "$(requests)" = "$before" ] || fail "a request for a 71-hour-old description"
touch -d '72 hours ago' "$dir/game/update.xml"
stamp=$(stat -c %Y "$dir/game/update.xml")
check
has "update: unchanged"
has "found 0"
has "NewUpdate 0"
[ "$(stat -c %Y "$dir/game/update.xml")" = "$stamp" ] || fail "an unchanged answer touched update.xml"

# A time in the future skips too.
touch -d 'tomorrow' "$dir/game/update.xml"
check
has "update: skipped update.xml written in the future"

# The language's own document comes first; a new one is stored.
printf '<help><p>second</p></help>\n' > "$dir/root/dunmarrow/update/update.english.xml"
touch -d '80 hours ago' "$dir/game/update.xml"
check
has "update: GET $url/dunmarrow/update/update.english.xml 200"
has "update: stored 27 bytes"
has "found 1"
cmp -s "$dir/root/dunmarrow/update/update.english.xml" "$dir/game/update.xml" || fail "not the English document"
grep -c 'update.xml' "$dir/out.txt" | grep -qx 0 || fail "asked for the neutral document after a 200: $(cat "$dir/out.txt")"

# 404 twice: nothing stored, the file unchanged.
rm -f "$dir/root/dunmarrow/update/"*.xml
newupdate 0
touch -d '80 hours ago' "$dir/game/update.xml"
cp "$dir/game/update.xml" "$dir/kept.xml"
check
has "update: failed no document (status 404)"
has "found 0"
cmp -s "$dir/kept.xml" "$dir/game/update.xml" || fail "update.xml changed after two 404 answers"

# A document over 65520 bytes is not stored (never stored cut).
head -c 65521 /dev/zero | tr '\0' 'x' > "$doc"
check
has "update: failed answer too large"
cmp -s "$dir/kept.xml" "$dir/game/update.xml" || fail "a document over 65520 bytes was stored"
# 65520 bytes exactly are.
head -c 65520 /dev/zero | tr '\0' 'y' > "$doc"
touch -d '80 hours ago' "$dir/game/update.xml"
check
has "update: stored 65520 bytes"

# A redirect is followed.
printf '<help><p>moved</p></help>\n' > "$doc"
newupdate 0
touch -d '80 hours ago' "$dir/game/update.xml"
"$DMTOOL" update check "$dir/game" --server "$url/moved" > "$dir/out.txt" 2>&1 || fail "redirect run exited $?"
has "update: stored 26 bytes"

# No server, no request; a server from Config.ini.
newupdate 0
touch -d '80 hours ago' "$dir/game/update.xml"
printf '[Update]\r\nServer=\r\n' > "$dir/game/Config.ini"
"$DMTOOL" update check "$dir/game" > "$dir/out.txt" 2>&1 || fail "no-server run exited $?"
has "update: skipped no update server"
printf '[Update]\r\nServer=%s\r\n' "$url" > "$dir/game/Config.ini"
"$DMTOOL" update check "$dir/game" > "$dir/out.txt" 2>&1 || fail "Config.ini server run exited $?"
has "update: unchanged"

# Nothing listening: a failure, nothing stored.
kill $server
wait $server 2>/dev/null
touch -d '80 hours ago' "$dir/game/update.xml"
check
grep -q '^update: failed ' "$dir/out.txt" || fail "no failure without a server: $(cat "$dir/out.txt")"
has "found 0"
echo "PASS"
