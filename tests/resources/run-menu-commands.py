"""Runs every installed menu's command line the way its file manager reads it, on files whose
names need quoting, and checks that the program was started with the verb and the files.

Desktop entries and KDE's service menus go through GLib's own desktop-entry launcher; Nemo's
actions and Thunar's custom actions through their field codes and GLib's shell parser, which
both use; the Files extension through its own launch function.

Usage: run-menu-commands.py INSTALLED_PREFIX PROGRAM APP_ID DATADIR DOCDIR FILES_DIR
(CRYVAN_ARGS names the file where the stand-in program writes its arguments.)
"""

import importlib.util
import os
import sys
import time
import xml.etree.ElementTree as ET

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

ARGS = os.environ["CRYVAN_ARGS"]
failures = []


def started(what, run, expected):
    """Runs `run`, then compares what the stand-in program received with `expected`."""
    if os.path.exists(ARGS):
        os.unlink(ARGS)
    try:
        run()
    except (GLib.Error, OSError, ValueError) as e:
        failures.append("%s: %s" % (what, e))
        return
    for _ in range(200):
        if os.path.exists(ARGS):
            break
        time.sleep(0.05)
    else:
        failures.append("%s: the program was not started" % what)
        return
    with open(ARGS, "rb") as f:
        got = [os.fsdecode(a) for a in f.read().split(b"\0")[:-1]]
    if got != expected:
        failures.append("%s: started with %r, not %r" % (what, got, expected))
    else:
        print("%s: cryvan %s" % (what, " ".join(got[:2])))


def desktop_entries(path, files):
    """Each Exec of the file, launched by GLib as a desktop entry of its own."""
    source = GLib.KeyFile()
    source.load_from_file(path, GLib.KeyFileFlags.NONE)
    for group in source.get_groups()[0]:
        if "Exec" not in source.get_keys(group)[0]:
            continue
        exec_line = source.get_value(group, "Exec")  # as written: still escaped
        verb = source.get_string(group, "Exec").split(" --menu ")[1].split()[0]
        # Service menus are not applications to GLib: the same line in an application's entry.
        entry = GLib.KeyFile()
        entry.set_value("Desktop Entry", "Type", "Application")
        entry.set_value("Desktop Entry", "Name", "x")
        entry.set_value("Desktop Entry", "Exec", exec_line)
        app = Gio.DesktopAppInfo.new_from_keyfile(entry)
        if app is None:
            failures.append("%s [%s]: GLib does not read the entry" % (path, group))
            continue
        chosen = files if "%F" in exec_line else files[:1]
        started(
            "%s [%s]" % (os.path.basename(path), group),
            lambda: app.launch([Gio.File.new_for_path(f) for f in chosen], None),
            ["--menu", verb] + chosen,
        )


def shell_run(command):
    ok, argv = GLib.shell_parse_argv(command)
    GLib.spawn_async(argv, flags=GLib.SpawnFlags.DEFAULT)


def nemo_action(path, files):
    """Nemo's expansion: codes in the string (the first unknown '%' ends it), paths quoted as
    Quote says, then the shell parser."""
    kf = GLib.KeyFile()
    kf.load_from_file(path, GLib.KeyFileFlags.NONE)
    exec_line = kf.get_string("Nemo Action", "Exec")
    quote = kf.get_string("Nemo Action", "Quote")
    assert quote == "double", quote

    def quoted(p):
        for c in '\\"$`':
            p = p.replace(c, "\\" + c)
        return '"%s"' % p

    out, at = "", 0
    while True:
        found = exec_line.find("%", at)
        if found < 0:
            out += exec_line[at:]
            break
        code = exec_line[found : found + 2]
        out += exec_line[at:found]
        if code == "%%":
            out += "%"
        elif code == "%F":
            out += " ".join(quoted(f) for f in files)
        else:
            out += exec_line[found:]
            break
        at = found + 2
    verb = exec_line.split(" --menu ")[1].split()[0]
    started(os.path.basename(path), lambda: shell_run(out), ["--menu", verb] + files)


def thunar_actions(path, files):
    """Thunar's expansion: %f, %F quoted by GLib, %% a percent sign, then the shell parser."""
    for action in ET.parse(path).getroot().findall("action"):
        command = action.findtext("command")
        out, i = "", 0
        while i < len(command):
            c = command[i]
            if c == "%" and i + 1 < len(command):
                code = command[i + 1]
                if code == "f":
                    out += GLib.shell_quote(files[0])
                elif code == "F":
                    out += " ".join(GLib.shell_quote(f) for f in files)
                elif code == "%":
                    out += "%"
                i += 2
                continue
            out += c
            i += 1
        verb = command.split(" --menu ")[1].split()[0]
        chosen = files if "%F" in command else files[:1]
        started(
            "Thunar %s" % action.findtext("name"),
            lambda: shell_run(out),
            ["--menu", verb] + chosen,
        )


def nautilus_extension(path, program, files):
    loader_info = importlib.util.spec_from_file_location("cryvan_nautilus", path)
    module = importlib.util.module_from_spec(loader_info)
    loader_info.loader.exec_module(module)
    if module.PROGRAM != program:
        failures.append("Files extension: PROGRAM %r, not %r" % (module.PROGRAM, program))
        return
    selection = [(f, "application/x-cryvan", False) for f in files]
    for name, _, _, commands in module.menu_entries(selection, 1):
        # One process per container for Decrypt: the first is checked.
        argv = commands[0]
        started("Files %s" % name, lambda: module.launch(argv), argv[1:])


def main(installed, program, app_id, data, doc, folder):
    os.makedirs(folder, exist_ok=True)
    files = []
    for name in ["a b & 100%F.aes", "it's \"$HOME\" `x` <c>.aes"]:
        path = os.path.join(folder, name)
        open(path, "wb").close()
        files.append(path)
    share = os.path.join(installed, data)
    desktop_entries(os.path.join(share, "applications", app_id + ".desktop"), files)
    for name in ["cryvan.desktop", "cryvan-decrypt.desktop"]:
        desktop_entries(os.path.join(share, "kio", "servicemenus", name), files)
    for name in ["cryvan-encrypt", "cryvan-decrypt", "cryvan-shred"]:
        nemo_action(os.path.join(share, "nemo", "actions", name + ".nemo_action"), files)
    thunar_actions(os.path.join(installed, doc, "thunar-uca.xml"), files)
    nautilus_extension(
        os.path.join(share, "nautilus-python", "extensions", "cryvan-nautilus.py"), program, files
    )


if __name__ == "__main__":
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    main(*sys.argv[1:])
    for f in failures:
        print("FAILED:", f, file=sys.stderr)
    sys.exit(1 if failures else 0)
