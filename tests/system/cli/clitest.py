"""What the command-line system tests share: a home and resources of their own seeded from the clean files,
dravoni-cli run with --json and its output read strictly and checked against the schema, and loop volumes."""

import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

import gi
import jsonschema

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402  (the version is chosen first)

SOURCE = os.environ["DRAVONI_SOURCE_DIR"]
BUILD = os.environ["DRAVONI_BUILD_DIR"]
CLI = os.path.join(BUILD, "bin", "dravoni-cli")
SCHEMA_FILE = os.path.join(SOURCE, "resources", "schema", "dravoni-cli-1.schema.json")

failures = []


def expect(what, ok, detail=""):
    if not ok:
        failures.append(what + (": " + detail if detail else ""))
        print("FAIL:", what, detail[:2000], flush=True)


def done():
    print("%d passed, %d failed" % (len(passed_names), len(failures)))
    sys.exit(1 if failures else 0)


passed_names = []


def check(name, fn):
    before = len(failures)
    try:
        fn()
    except Exception as error:  # a step that throws is a failure of that step, not of the whole run
        failures.append("%s: %r" % (name, error))
        print("FAIL:", name, repr(error), flush=True)
    if len(failures) == before:
        passed_names.append(name)
        print("PASS:", name, flush=True)


class Home:
    """A home folder and resources of the test's own: the clean settings file and the empty history the
    package ships, never the build tree's working copies."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="dravoni-cli-", dir="/var/tmp")
        self.home = os.path.join(self.root, "home")
        self.resources = os.path.join(self.root, "resources")
        os.makedirs(os.path.join(self.home, ".config"))
        os.makedirs(self.resources)
        for name in ("DravoniBase.plist", "EraserHistory.plist"):
            shutil.copy(os.path.join(SOURCE, "resources", name), self.resources)
        shutil.copy(os.path.join(BUILD, "dist", "DataBase.db"), self.resources)

    def env(self):
        env = dict(os.environ)
        env.update(HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"), LC_ALL="C.UTF-8")
        env.pop("XDG_RUNTIME_DIR", None)
        return env

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def _no_duplicates(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate key in %s" % keys)
    return dict(pairs)


def _no_constant(name):
    raise ValueError("not JSON: " + name)


def strict_lines(stdout):
    """Each line of standard output as JSON, strictly: UTF-8, one object a line, no duplicate keys, no
    NaN or Infinity, no other text."""
    text = stdout.decode("utf-8")  # strict: a stray byte fails here
    values = []
    for line in text.split("\n"):
        if line == "":
            continue
        value = json.loads(line, object_pairs_hook=_no_duplicates, parse_constant=_no_constant)
        if not isinstance(value, dict):
            raise ValueError("a line that is not an object: " + line[:200])
        values.append(value)
    return values


_schema = None


def validator_for(command):
    """The schema of one command's lines: the file's own definitions, entered at lines:COMMAND."""
    global _schema
    if _schema is None:
        with open(SCHEMA_FILE, encoding="utf-8") as f:
            _schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(_schema)
    entry = dict(_schema)
    entry.pop("anyOf")
    entry["$ref"] = "#/$defs/lines:" + command
    return jsonschema.Draft202012Validator(entry)


class Run:
    def __init__(self, command, rc, lines, stderr):
        self.command, self.rc, self.lines, self.stderr = command, rc, lines, stderr

    @property
    def result(self):
        return self.lines[-1] if self.lines else {}

    def events(self, name):
        return [line for line in self.lines if line.get("event") == name]


def cli(home, args, stdin=None, timeout=300):
    """dravoni-cli ARGS --json: every line valid against the command's schema, a result object last whose
    exit is the exit status, and standard output nothing but JSON."""
    argv = [CLI] + list(args) + ["--json"]
    p = subprocess.run(argv, env=home.env(), capture_output=True, timeout=timeout, input=stdin)
    command = args[0]
    name = " ".join(args)
    try:
        lines = strict_lines(p.stdout)
    except ValueError as error:
        expect("%s: standard output is strict JSON lines" % name, False, "%s\n%r" % (error, p.stdout[:2000]))
        return Run(command, p.returncode, [], p.stderr)
    validator = validator_for(command)
    for line in lines:
        errors = sorted(validator.iter_errors(line), key=lambda e: e.path)
        expect("%s: a line fits the schema" % name, not errors,
               "\n".join(e.message for e in errors[:3]) + "\n" + json.dumps(line, ensure_ascii=False)[:1500])
    expect("%s: ends with one result object" % name,
           bool(lines) and lines[-1].get("event") == "result"
           and sum(1 for line in lines if line.get("event") == "result") == 1, repr(lines[-3:]))
    if lines:
        expect("%s: the result's exit is the exit status" % name, lines[-1].get("exit") == p.returncode,
               "exit %s, status %d" % (lines[-1].get("exit"), p.returncode))
    return Run(command, p.returncode, lines, p.stderr.decode("utf-8", "replace"))


def run(argv, **kwargs):
    return subprocess.run(argv, check=True, capture_output=True, **kwargs)


def udisks_shows_file_system(device, timeout_ms=30000):
    """Waits, on UDisks2's change signals, until it shows device holding the file system that is on it now
    (its UUID as blkid reads it): the disk tools ask UDisks2, which learns of a new file system from udev
    some time after mkfs, and a loop device used a moment ago may still be shown with the last image's."""
    # mkfs closing the device is an event udev may not pass on at once (or at all, for a loop device
    # attached a moment ago): asked for again, udev and then UDisks2 probe it anew.
    subprocess.run(["udevadm", "trigger", "--action=change", "--settle", device], check=False)
    uuid = run(["blkid", "-p", "-s", "UUID", "-o", "value", device]).stdout.decode().strip().lower()
    path = "/org/freedesktop/UDisks2/block_devices/" + os.path.basename(device)
    bus = Gio.bus_get_sync(Gio.BusType.SYSTEM)
    loop = GLib.MainLoop()

    def shown():
        try:
            value = bus.call_sync("org.freedesktop.UDisks2", path, "org.freedesktop.DBus.Properties", "Get",
                                  GLib.Variant("(ss)", ("org.freedesktop.UDisks2.Block", "IdUUID")),
                                  GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None)
        except GLib.Error:
            return False
        return value.unpack()[0].lower() == uuid

    def changed(*_):
        if shown():
            loop.quit()

    subscription = bus.signal_subscribe("org.freedesktop.UDisks2", "org.freedesktop.DBus.Properties",
                                        "PropertiesChanged", path, None, Gio.DBusSignalFlags.NONE, changed)
    timed_out = []

    def give_up():
        timed_out.append(True)
        loop.quit()
        return False

    timer = GLib.timeout_add(timeout_ms, give_up)
    if not shown():
        loop.run()
    if not timed_out:
        GLib.source_remove(timer)
    bus.signal_unsubscribe(subscription)
    if not shown():
        raise RuntimeError("UDisks2 does not show the file system of %s" % device)


class LoopVolume:
    """An ext4 file system on a loop device over an image file, mounted under the home's media folder. A
    marker written into a file that was then deleted lies in its free space, so a test can look for it in
    the raw image afterwards."""

    MARKER = b"DRAVONI-FREE-SPACE-MARKER-7e1f"

    def __init__(self, home, name, size=24 << 20):
        self.image = home.path(name + ".img")
        self.mount_point = home.path("media", name)
        os.makedirs(self.mount_point)
        with open(self.image, "wb") as f:
            f.truncate(size)
        self.device = run(["losetup", "-f", "--show", self.image]).stdout.decode().strip()
        try:
            run(["mkfs.ext4", "-q", "-F", "-L", name, self.device])
            run(["mount", self.device, self.mount_point])
            udisks_shows_file_system(self.device)
        except BaseException:
            self.remove()
            raise

    def leave_marker_in_free_space(self, copies=2000):
        path = os.path.join(self.mount_point, "deleted.bin")
        with open(path, "wb") as f:
            f.write(self.MARKER * copies)
            f.flush()
            os.fsync(f.fileno())
        os.remove(path)
        run(["sync", "-f", self.mount_point])

    def raw_marker_count(self):
        # The loop device writes through the image's page cache: the image holds what the device holds.
        run(["sync"])
        with open(self.image, "rb") as f:
            return f.read().count(self.MARKER)

    def remove(self):
        # Disk tools may have mounted it again elsewhere (a verify mounts it where UDisks2 mounts).
        mounts = subprocess.run(["findmnt", "-rn", "-S", self.device, "-o", "TARGET"], capture_output=True)
        for target in mounts.stdout.decode().split("\n")[::-1]:
            if target:
                with contextlib.suppress(subprocess.CalledProcessError):
                    run(["umount", target])
        with contextlib.suppress(subprocess.CalledProcessError):
            run(["losetup", "-d", self.device])
