#!/usr/bin/python3
"""Lays out what a desktop makes of the files a user opens, with the desktop's
own tools, and reads it back the way the desktop does. The caller sets HOME
and the XDG folders to the test's home.

  desktop_home.py uri PATH                 the URI GLib makes of PATH (bytes in, text out)
  desktop_home.py thumbnail PATH [URI]     thumbnails of every size with gdk-pixbuf-thumbnailer,
                                           named after URI (default: GLib's URI of PATH)
  desktop_home.py fail-thumbnail PATH      a failed-thumbnail marker, as GNOME writes it
  desktop_home.py recent PATH...           GTK's recent manager adds PATH (recently-used.xbel)
  desktop_home.py kde-recent PATH          a KDE RecentDocuments entry naming PATH
  desktop_home.py list-recent              the URIs GLib reads from recently-used.xbel, one a line
  desktop_home.py picture PATH MARKER      a 300×200 PNG of noise with MARKER in a text chunk
"""
import hashlib
import os
import subprocess
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib, Gtk  # noqa: E402

SIZES = {"normal": 128, "large": 256, "x-large": 512, "xx-large": 1024}


def arg_path(text):
    return os.fsencode(text)


def uri_of(path):
    return GLib.filename_to_uri(path, None)


def cache_home():
    return os.environ.get("XDG_CACHE_HOME") or os.path.join(os.environ["HOME"], ".cache")


def data_home():
    return os.environ.get("XDG_DATA_HOME") or os.path.join(os.environ["HOME"], ".local", "share")


def thumbnail(path, uri):
    name = hashlib.md5(uri.encode()).hexdigest() + ".png"
    for folder, size in SIZES.items():
        target = os.path.join(cache_home(), "thumbnails", folder)
        os.makedirs(target, mode=0o700, exist_ok=True)
        # The thumbnailer takes the file by URI and writes Thumb::URI into
        # the PNG's text chunks, as a file manager's thumbnail factory has it.
        subprocess.run(["gdk-pixbuf-thumbnailer", "-s", str(size), uri, os.path.join(target, name)], check=True)
        pb = GdkPixbuf.Pixbuf.new_from_file(os.path.join(target, name))
        if pb.get_option("tEXt::Thumb::URI") != uri:
            # Older thumbnailers leave the URI out; write it as the factory does.
            pb.savev(os.path.join(target, name), "png", ["tEXt::Thumb::URI"], [uri])


def fail_thumbnail(path):
    uri = uri_of(path)
    target = os.path.join(cache_home(), "thumbnails", "fail", "gnome-thumbnail-factory")
    os.makedirs(target, mode=0o700, exist_ok=True)
    pb = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, True, 8, 1, 1)
    pb.savev(os.path.join(target, hashlib.md5(uri.encode()).hexdigest() + ".png"), "png",
             ["tEXt::Thumb::URI", "tEXt::Thumb::MTime"], [uri, str(int(os.stat(path).st_mtime))])


def recent(paths):
    manager = Gtk.RecentManager.get_default()
    for p in paths:
        manager.add_item(uri_of(p))
    # The manager writes when its main loop runs; wait until the file names them all.
    target = os.path.join(data_home(), "recently-used.xbel")
    loop = GLib.MainLoop()

    def written():
        try:
            text = open(target, encoding="utf-8").read()
        except OSError:
            return True
        if all(GLib.markup_escape_text(uri_of(p)) in text for p in paths):
            loop.quit()
            return False
        return True

    GLib.timeout_add(20, written)
    GLib.timeout_add_seconds(20, loop.quit)
    loop.run()


def kde_recent(path):
    folder = os.path.join(data_home(), "RecentDocuments")
    os.makedirs(folder, exist_ok=True)
    name = os.path.basename(path).decode("utf-8", "replace") + ".desktop"
    # KDE writes the home as $HOME and marks the key for expansion.
    uri = uri_of(path)
    home_uri = uri_of(os.fsencode(os.environ["HOME"])) + "/"
    if uri.startswith(home_uri):
        uri = "file://$HOME/" + uri[len(home_uri):]
    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
        f.write("[Desktop Entry]\nIcon=image-png\nName=%s\nType=Link\nURL[$e]=%s\nX-KDE-LastOpenedWith=gwenview\n"
                % (os.path.basename(path).decode("utf-8", "replace"), uri))


def picture(path, marker):
    width, height = 300, 200
    pixels = GLib.Bytes.new(os.urandom(width * height * 3))
    pb = GdkPixbuf.Pixbuf.new_from_bytes(pixels, GdkPixbuf.Colorspace.RGB, False, 8, width, height, width * 3)
    pb.savev(path, "png", ["tEXt::Comment"], [marker])


def list_recent():
    # What every GTK program shows: the manager parses the file with GLib's
    # bookmark reader and lists nothing when it cannot.
    for item in Gtk.RecentManager.get_default().get_items():
        print(item.get_uri())


def main():
    command, rest = sys.argv[1], sys.argv[2:]
    if command in ("recent", "list-recent") and not os.environ.get("DISPLAY"):
        # GTK keeps recent files only where its settings say so, and it has
        # settings only with a display.
        os.execvp("xvfb-run", ["xvfb-run", "-a", sys.executable] + sys.argv)
    if command == "uri":
        print(uri_of(arg_path(rest[0])))
    elif command == "thumbnail":
        path = arg_path(rest[0])
        thumbnail(path, rest[1] if len(rest) > 1 else uri_of(path))
    elif command == "fail-thumbnail":
        fail_thumbnail(arg_path(rest[0]))
    elif command == "recent":
        recent([arg_path(p) for p in rest])
    elif command == "kde-recent":
        kde_recent(arg_path(rest[0]))
    elif command == "picture":
        picture(arg_path(rest[0]), rest[1])
    elif command == "list-recent":
        list_recent()
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
