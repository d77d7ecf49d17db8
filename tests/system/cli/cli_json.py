"""Every dravoni-cli command with --json, read with a strict parser and checked against the schema in
resources/schema, and the exit statuses a script relies on: done, failures, usage, refused before
anything changed, verification failed, not found, interrupted. Erasures are checked on the raw image."""

import base64
import os
import signal
import stat
import subprocess
import time

import clitest
from clitest import cli, expect

home = clitest.Home()
volume = None
LIAR = os.path.join(clitest.BUILD, "bin", "lying_disk_cli")


def res(*args):
    return list(args[:1]) + ["--resources", home.resources] + list(args[1:])


def make_file(path, size, byte=b"S"):
    with open(path, "wb") as f:
        f.write(byte * size)


def erase():
    folder = home.path("tree")
    os.makedirs(os.path.join(folder, "sub"))
    make_file(os.path.join(folder, "sub", "a.bin"), 70000)
    single = home.path("single.bin")
    make_file(single, 5000)
    r = cli(home, res("erase", single, folder, home.path("missing")))
    expect("a missing path among erased ones: done with failures (1)", r.rc == 1, r.stderr)
    items = r.events("item")
    expect("one item line per path", len(items) == 3, repr(items))
    by_path = {i["path"]: i for i in r.result.get("items", [])}
    expect("the missing path is not-found", by_path.get(home.path("missing"), {}).get("outcome") == "not-found")
    expect("the file and the folder are erased",
           by_path.get(single, {}).get("erased") and by_path.get(folder, {}).get("erased"))
    expect("both are gone", not os.path.exists(single) and not os.path.exists(folder))
    key = r.result.get("key")
    listed = cli(home, res("history"))
    expect("the result's key is the run the history lists first", listed.result.get("runs", [{}])[0].get("key") == key,
           repr(key))
    expect("only missing paths: not found (5)", cli(home, res("erase", home.path("missing"))).rc == 5)
    expect("'/' is refused (3)", cli(home, res("erase", "/")).rc == 3)
    expect("a usage error (2) as a result object", cli(home, res("erase", "--standard", "9", home.path("x"))).rc == 2)


def erase_names_that_are_not_utf8():
    raw = os.fsencode(home.path("bad")) + b"\xff\x1b"
    make_file(raw, 10)
    r = cli(home, res("erase", os.fsdecode(raw)))
    expect("erased (0)", r.rc == 0, r.stderr)
    path = r.result.get("items", [{}])[0].get("path")
    expect("the path carries its bytes", isinstance(path, dict) and base64.b64decode(path["base64"]) == raw,
           repr(path))
    expect("beside a form to show", isinstance(path, dict) and "\\xff" in path.get("escaped", ""), repr(path))


def dry_run():
    kept = home.path("kept.bin")
    make_file(kept, 4096)
    r = cli(home, res("erase", "--dry-run", kept))
    item = r.result.get("items", [{}])[0]
    expect("a dry run is done (0) and erases nothing", r.rc == 0 and os.path.exists(kept), r.stderr)
    expect("it says what would be erased", item.get("outcome") == "would-erase" and item.get("bytes") == 4096,
           repr(item))
    expect("and makes no history key", r.result.get("key") is None)


def verification_failed():
    victim = home.path("liar.bin")
    make_file(victim, 200000)
    p = subprocess.run([LIAR, "erase", "--resources", home.resources, victim, "--json"], env=home.env(),
                       capture_output=True, timeout=120)
    lines = clitest.strict_lines(p.stdout)
    errors = list(clitest.validator_for("erase").iter_errors(lines[-1]))
    expect("a read-back that differs: verification failed (4)", p.returncode == 4, p.stderr.decode())
    expect("its result fits the schema", not errors, repr(errors[:2]))
    expect("the item says verify-failed", lines[-1]["items"][0]["outcome"] == "verify-failed")
    expect("the file is kept", os.path.exists(victim))


def interrupted():
    big = home.path("big.bin")
    make_file(big, 48 << 20)
    p = subprocess.Popen([clitest.CLI, "erase", "--resources", home.resources, "--standard", "7", big, "--json"],
                         env=home.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    first = p.stdout.readline()  # the first progress line: the passes have begun
    p.send_signal(signal.SIGTERM)
    rest, err = p.communicate(timeout=120)
    lines = clitest.strict_lines(first + rest)
    expect("SIGTERM: interrupted (143)", p.returncode == 143, err.decode())
    expect("the result says interrupted", lines[-1].get("outcome") == "interrupted" and lines[-1].get("exit") == 143,
           repr(lines[-1]))
    expect("and still names the run's key", bool(lines[-1].get("key")))


def reports_and_history_db():
    fleet = home.path("fleet")
    os.makedirs(fleet)
    db = os.path.join(fleet, "host.db")
    report = home.path("run.json")
    target = home.path("r.bin")
    make_file(target, 3000)
    r = cli(home, res("erase", "--history-db", db, "--report", report, target))
    expect("recorded in the named database, made when missing", r.rc == 0 and os.path.exists(db), r.stderr)
    expect("owner-only", stat.S_IMODE(os.stat(db).st_mode) == 0o600)
    expect("the report was written after the run", r.result.get("report") == report and os.path.exists(report))
    listed = cli(home, ["history", "--history-db", db])
    expect("the database lists the run", [x["key"] for x in listed.result.get("runs", [])] == [r.result.get("key")])
    expect("a history database that is not there: not found (5)",
           cli(home, ["history", "--history-db", os.path.join(fleet, "other.db")]).rc == 5)
    os.mkfifo(os.path.join(fleet, "fifo.db"))
    os.symlink(db, os.path.join(fleet, "link.db"))
    for name in ("fifo.db", "link.db"):
        make_file(target, 10)
        refused = cli(home, res("erase", "--history-db", os.path.join(fleet, name), target))
        expect("a %s as the history database is refused (3)" % name, refused.rc == 3, refused.stderr)
        expect("and nothing was erased", os.path.exists(target))
    verified = cli(home, ["report", "verify", report])
    expect("the report verifies (0)", verified.rc == 0 and verified.result.get("valid") is True, verified.stderr)
    with open(report, encoding="utf-8") as f:
        forged = f.read().replace("HMG Infosec Standard 5", "DoD 5220.22-M", 1)
    with open(home.path("forged.json"), "w", encoding="utf-8") as f:
        f.write(forged)
    expect("a report changed after signing is invalid (1)", cli(home, ["report", "verify", home.path("forged.json")]).rc == 1)
    expect("verifying no file: not found (5)", cli(home, ["report", "verify", home.path("none.json")]).rc == 5)
    key = cli(home, ["report", "key"])
    expect("report key gives the public key", key.rc == 0 and "PUBLIC KEY" in key.result.get("publicKey", ""))
    make_file(target, 10)
    pdf = home.path("run.pdf")
    r = cli(home, res("erase", "--history-db", db, "--report", pdf, target))
    expect("a PDF report right after the run", r.rc == 0 and open(pdf, "rb").read(5) == b"%PDF-", r.stderr)
    expect("--report into a folder that is not there: usage (2)",
           cli(home, res("erase", "--report", home.path("none", "r.json"), target)).rc == 2)
    exported = cli(home, ["history", "--history-db", db, "export", r.result["key"], home.path("again.html")])
    expect("history export (0)", exported.rc == 0 and exported.result.get("format") == "html", exported.stderr)
    expect("history export of an unknown run: not found (5)",
           cli(home, ["history", "--history-db", db, "export", "1999-01-01 00-00-00", home.path("x.json")]).rc == 5)


def wipes():
    global volume
    volume = clitest.LoopVolume(home, "cli-json")
    volume.leave_marker_in_free_space()
    r = cli(home, res("wipe-free", volume.mount_point, "--standard", "0"))
    expect("wipe-free: done (0)", r.rc == 0, r.stderr)
    expect("the free space holds no marker", volume.raw_marker_count() == 0)
    expect("the volume's item is wiped and verified",
           r.result.get("items", [{}])[-1].get("outcome") == "wiped" and r.result["items"][-1].get("verified"))
    expect("a folder on the volume is refused (3)",
           cli(home, res("wipe-free", os.path.join(volume.mount_point, "lost+found"))).rc == 3)
    expect("a volume that is not there: not found (5)", cli(home, res("wipe-free", home.path("nowhere"))).rc == 5)
    r = cli(home, res("wipe-volume", volume.device))
    expect("a whole-volume wipe without --yes is refused (3)",
           r.rc == 3 and r.result.get("refusal") == "confirmation-missing", r.stderr)
    expect("a dry run of the whole volume changes nothing", cli(home, res("wipe-volume", "--dry-run", volume.device)).rc == 0
           and os.path.ismount(volume.mount_point))
    p = subprocess.run([LIAR, "wipe-free", "--resources", home.resources, volume.mount_point, "--json"],
                       env=home.env(), capture_output=True, timeout=300)
    expect("a fill that reads back otherwise: verification failed (4)", p.returncode == 4, p.stderr.decode()[-800:])


def listings():
    for args in (["volumes"], ["volumes", "--mounted"], ["apps"], ["browsers", "--home", home.home],
                 ["device", "info", "--public", volume.device]):
        r = cli(home, args)
        expect(" ".join(args) + ": done (0)", r.rc == 0, r.stderr)
    listed = cli(home, ["volumes"]).result.get("volumes", [])
    expect("the loop volume is listed", any(v.get("device") == volume.device for v in listed))
    expect("device info of nothing: not found (5)", cli(home, ["device", "info", "--public", home.path("no")]).rc == 5)


def disk():
    r = cli(home, ["disk", "format", volume.device, "ext4", "X"])
    expect("disk format without --yes is refused (3)", r.rc == 3 and os.path.ismount(volume.mount_point),
           "%d %s" % (r.rc, r.stderr))
    # Verifying checks the file system unmounted, as Disk tools does.
    r = cli(home, ["disk", "verify", volume.device])
    expect("disk verify: done (0)", r.rc == 0 and r.result.get("action") == "verify", r.stderr)
    expect("disk on nothing: not found (5)", cli(home, ["disk", "mount", home.path("nothing")]).rc == 5)


def browsers():
    # A Firefox profile with 50000 bytes in its cache.
    profile = os.path.join(home.home, ".mozilla", "firefox", "abcd.default")
    cache = os.path.join(home.home, ".cache", "mozilla", "firefox", "abcd.default", "cache2", "entries")
    os.makedirs(profile)
    os.makedirs(cache)
    with open(os.path.join(home.home, ".mozilla", "firefox", "profiles.ini"), "w") as f:
        f.write("[Profile0]\nName=default\nIsRelative=1\nPath=abcd.default\nDefault=1\n")
    make_file(os.path.join(cache, "AB12"), 50000)
    listed = cli(home, ["browsers", "--home", home.home])
    caches = [c for p in listed.result.get("profiles", []) for c in p["categories"] if c["category"] == "Caches"]
    expect("the profile's cache is measured", [c["measure"]["value"] for c in caches] == [50000], repr(caches))
    planned = cli(home, ["browsers", "clean", "--dry-run", "--home", home.home, "--only", "Firefox ESR/Caches"])
    expect("a dry run cleans nothing (0)", planned.rc == 0 and os.path.exists(os.path.join(cache, "AB12")))
    r = cli(home, ["browsers", "clean", "--yes", "--home", home.home, "--only", "Firefox ESR/Caches"])
    expect("cleaning the cache (0)", r.rc == 0 and not os.path.exists(os.path.join(cache, "AB12")), r.stderr)
    expect("one item line, cleared", [(i["category"], i["outcome"]) for i in r.events("item")] == [("Caches", "cleared")])
    expect("browsers clean without --yes is refused (3)",
           cli(home, ["browsers", "clean", "--home", home.home]).rc == 3)
    expect("--only that names nothing: not found (5)",
           cli(home, ["browsers", "clean", "--yes", "--home", home.home, "--only", "NoSuchBrowser"]).rc == 5)


def uninstall():
    apps = os.path.join(home.home, ".local", "share", "applications")
    os.makedirs(apps)
    entry = os.path.join(apps, "jotterfixture.desktop")
    with open(entry, "w") as f:
        # Its program is gone already: removing the entry removes the application.
        f.write("[Desktop Entry]\nType=Application\nName=Jotter Fixture\nExec=jotterfixture-gone\n")
    r = cli(home, ["uninstall", entry, "--dry-run"])
    expect("uninstall --dry-run lists the plan (0)", r.rc == 0 and any(
        p.get("action") == "remove" and p.get("path") == entry for p in r.result.get("plan", [])), r.stderr)
    r = cli(home, ["uninstall", entry, "--yes"])
    expect("uninstall --yes removes the entry (0)", r.rc == 0 and not os.path.exists(entry), r.stderr)
    expect("one item line for it", any(i.get("path") == entry and i.get("erased") for i in r.events("item")))
    expect("an unknown application: not found (5)", cli(home, ["uninstall", "No Such Application 7f"]).rc == 5)


def purge():
    image = home.path("luks.img")
    key = home.path("luks.key")
    make_file(image, 8 << 20, b"\0")
    make_file(key, 32, b"k")
    clitest.run(["cryptsetup", "luksFormat", "--batch-mode", "--type", "luks2", "--pbkdf", "pbkdf2",
                 "--pbkdf-force-iterations", "1000", image, key])
    expect("purge without --yes is refused (3)", cli(home, res("purge", image, "--method", "crypto-erase")).rc == 3)
    expect("a method the container lacks is refused (3)",
           cli(home, res("purge", image, "--method", "nvme-format", "--yes")).rc == 3)
    r = cli(home, res("purge", image, "--method", "crypto-erase", "--yes"))
    expect("crypto-erase: done (0)", r.rc == 0, r.stderr)
    expect("its result names the run", bool(r.result.get("key")) and r.result.get("result", {}).get("outcome") == "purged")
    expect("the image is no LUKS container any more",
           subprocess.run(["cryptsetup", "isLuks", image], capture_output=True).returncode != 0)


try:
    for name, step in [("erase", erase), ("names that are not UTF-8", erase_names_that_are_not_utf8),
                       ("dry run", dry_run), ("verification failed", verification_failed),
                       ("interrupted", interrupted), ("reports and --history-db", reports_and_history_db),
                       ("wipes", wipes), ("listings", listings), ("disk", disk), ("browsers", browsers),
                       ("uninstall", uninstall), ("purge", purge)]:
        started = time.monotonic()
        clitest.check(name, step)
        print("    %.1f s" % (time.monotonic() - started), flush=True)
finally:
    if volume:
        volume.remove()
    home.remove()
clitest.done()
