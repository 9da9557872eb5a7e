#!/usr/bin/env python3
"""The whole wizard under Xvfb, driven with xdotool as a user would.

Usage: wizard_test.py PROGRAM PORT OUT_DIR

PROGRAM is a build of the program whose download server and manifest mirrors are
http://127.0.0.1:PORT. The test makes a private HOME holding a game folder, serves the manifest
and an xdelta3-made patch on that port, puts logging stand-ins for zenity, xdg-open and wine64
first on the PATH, and walks: Library -> Options -> patch -> Installing -> Finished -> open the
folder -> launch -> Library -> the translation is current -> restore -> "STATUT : RESTAURÉ" ->
a failed download -> Error -> retry with the server back -> Finished; then the three preview
values and one that is not. It checks the files on disk, pixels of the screenshots at the places
the pages fix, and that the system clipboard is never touched. Screenshots go to OUT_DIR.
"""

import hashlib
import http.server
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

PROGRAM, PORT, OUT_DIR = os.path.abspath(sys.argv[1]), int(sys.argv[2]), os.path.abspath(sys.argv[3])
WINDOW_CLASS = "vellmoor-halvane-patcher"
PATCH_NAME = "vmo-fr-v0.5.0.xdelta"
VERSION = "0.5.2"

GOLD = (0xF4, 0xC8, 0x4B)
BORDER_DIM = (0x2A, 0x2A, 0x36)
ERROR_RED = (0xEB, 0x55, 0x55)
ACCENTS = [(0xE8, 0x3E, 0x4E), (0xEE, 0xC8, 0x52), (0xEB, 0x5C, 0x5C)]

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


# ---------------------------------------------------------------- the loopback download server

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = os.path.realpath(os.path.join(self.server.root, self.path.lstrip("/")))
        if not path.startswith(self.server.root + os.sep) or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        # The patch comes slowly, so that the Installing page is seen with its bar moving.
        pieces = 12 if path.endswith(".xdelta") else 1
        step = max(1, len(data) // pieces + 1)
        try:
            for start in range(0, len(data), step):
                self.wfile.write(data[start:start + step])
                self.wfile.flush()
                if pieces > 1:
                    time.sleep(0.25)
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server:
    def __init__(self, root):
        self.root = root
        self.httpd = None

    def start(self):
        http.server.ThreadingHTTPServer.allow_reuse_address = True
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
        self.httpd.daemon_threads = True
        self.httpd.root = os.path.realpath(self.root)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


# ---------------------------------------------------------------- the display and the program

class Display:
    def __init__(self):
        read_end, write_end = os.pipe()
        # -noreset: a reset when the last client leaves closes a client connecting then.
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-noreset", "-screen", "0", "1400x900x24",
             "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()

    def close(self):
        self.xvfb.terminate()
        self.xvfb.wait()


class Program:
    def __init__(self, env, cwd, preview=None):
        env = dict(env)
        if preview is not None:
            env["VM_PATCHER_PREVIEW"] = preview
        self.env = env
        self.process = subprocess.Popen([PROGRAM], env=env, cwd=cwd)
        self.window = None
        deadline = time.time() + 20
        while time.time() < deadline and self.window is None:
            found = self.tool(["xdotool", "search", "--onlyvisible", "--class", WINDOW_CLASS])
            if found.strip():
                self.window = found.split()[0]
            else:
                time.sleep(0.1)
        if self.window is None:
            raise RuntimeError("the program's window did not appear")
        time.sleep(0.5)

    def tool(self, args, input_bytes=None):
        return subprocess.run(args, env=self.env, input=input_bytes, capture_output=True,
                              check=False).stdout.decode("utf-8", "replace")

    def shot(self):
        """The window's pixels as (width, height, rgb bytes)."""
        out = subprocess.run(["import", "-window", self.window, "-depth", "8", "rgb:-"],
                             env=self.env, capture_output=True, check=True).stdout
        return Shot(out)

    def save(self, name):
        os.makedirs(OUT_DIR, exist_ok=True)
        subprocess.run(["import", "-window", self.window, os.path.join(OUT_DIR, name + ".png")],
                       env=self.env, check=True)

    # One frame per step: the toolkit samples input once per pass.
    def move(self, x, y):
        self.tool(["xdotool", "mousemove", "--window", self.window, str(x), str(y)])
        time.sleep(0.15)

    def click(self, x, y):
        self.move(x, y)
        self.tool(["xdotool", "mousedown", "1"])
        time.sleep(0.15)
        self.tool(["xdotool", "mouseup", "1"])
        time.sleep(0.3)
        self.move(2, 400)  # off every control, so that no hover look stays

    def keys(self, *names):
        for name in names:
            self.tool(["xdotool", "keydown", name])
            time.sleep(0.1)
        for name in reversed(names):
            self.tool(["xdotool", "keyup", name])
            time.sleep(0.1)

    def wait_for(self, predicate, what, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            shot = self.shot()
            if predicate(shot):
                return check(True, what)
            time.sleep(0.1)
        return check(False, what)

    def close(self):
        self.click(1150, 18)
        try:
            self.process.wait(timeout=10)
            check(True, "the close button ends the program")
        except subprocess.TimeoutExpired:
            check(False, "the close button ends the program")
            self.process.kill()
            self.process.wait()


class Shot:
    def __init__(self, rgb):
        self.rgb = rgb
        self.width = 1180

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def near(self, x, y, colour, tolerance=6):
        return max(abs(a - b) for a, b in zip(self.at(x, y), colour)) <= tolerance

    def any_near(self, x0, y0, x1, y1, colour, tolerance=12):
        return any(self.near(x, y, colour, tolerance)
                   for y in range(y0, y1) for x in range(x0, x1))


# Places the pages fix, in window points (the window is 1180 x 740 at scale 1).
def on_library(s):
    return s.near(151, 300, BORDER_DIM) and s.near(783, 300, BORDER_DIM)


def on_options(game):
    # The banner's heart, row 3 of the bitmap, at (x0 + 18, y1 - 15) of the banner.
    return lambda s: s.near(379, 209, ACCENTS[game], 2)


def on_installing_with_fill(s):
    return s.near(345, 405, GOLD, 8) and s.any_near(28, 52, 200, 72, (0xF5, 0xF5, 0xFA), 30)


def on_finished(s):
    return s.near(590, 225, GOLD, 2) and s.near(236, 400, (0xEE, 0xEE, 0xF5), 12)


def on_error(s):
    return s.near(271, 400, ERROR_RED, 8) and s.near(590, 225, GOLD, 30) is False


def status_line_gold(s):
    return s.any_near(540, 246, 640, 257, GOLD, 30)


# ---------------------------------------------------------------- fixtures on disk

def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_fixture(root):
    home = os.path.join(root, "home")
    game = os.path.join(home, "Games", "Vellmoor Ostra")
    os.makedirs(game)
    original = bytes((i * 7 + (i >> 9)) & 0xFF for i in range(300 * 1024))
    translated = original[:100000] + "TRADUCTION FRANÇAISE".encode() * 50 + original[120000:]
    with open(os.path.join(game, "data.win"), "wb") as f:
        f.write(original)
    with open(os.path.join(game, "Vellmoor Ostra.exe"), "wb") as f:
        f.write(b"MZ")
    sources = os.path.join(root, "sources")
    os.makedirs(sources)
    for name, data in (("original", original), ("translated", translated)):
        with open(os.path.join(sources, name), "wb") as f:
            f.write(data)
    served = os.path.join(root, "served", "downloads")
    os.makedirs(served)
    patch = os.path.join(served, PATCH_NAME)
    subprocess.run(["xdelta3", "-e", "-f", "-s", os.path.join(sources, "original"),
                    os.path.join(sources, "translated"), patch], check=True)
    decoded = os.path.join(sources, "decoded")
    subprocess.run(["xdelta3", "-d", "-f", "-s", os.path.join(sources, "original"), patch,
                    decoded], check=True)
    manifest = {"projects": {"vmo-fr": {"version": VERSION, "patch": {"sha256": sha256(patch)}}}}
    with open(os.path.join(served, "versions.json"), "w") as f:
        json.dump(manifest, f)

    bin_dir = os.path.join(root, "bin")
    logs = os.path.join(root, "logs")
    os.makedirs(bin_dir)
    os.makedirs(logs)
    for name, status in (("zenity", 1), ("kdialog", 1), ("xdg-open", 0), ("wine64", 0)):
        script = os.path.join(bin_dir, name)
        with open(script, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s/%s.log'\nexit %d\n"
                    % (logs, name, status))
        os.chmod(script, 0o755)
    work = os.path.join(root, "work")
    tmp = os.path.join(root, "tmp")
    os.makedirs(work)
    os.makedirs(tmp)
    return {"home": home, "game": game, "original": original, "decoded": read(decoded),
            "served": os.path.join(root, "served"), "bin": bin_dir, "logs": logs, "work": work,
            "tmp": tmp}


def eventually(condition, timeout=15):
    deadline = time.time() + timeout
    while not condition() and time.time() < deadline:
        time.sleep(0.1)
    return condition()


def log_of(fx, name):
    path = os.path.join(fx["logs"], name + ".log")
    return open(path).read() if os.path.exists(path) else ""


def leftovers(fx):
    found = [n for n in os.listdir(fx["tmp"])]
    for folder, _, files in os.walk(fx["game"]):
        found += [f for f in files if f.endswith((".xdelta_tmp", ".dl_part"))]
    return found


# ---------------------------------------------------------------- the road

def clipboard(env):
    return subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=env,
                          capture_output=True).stdout


def set_clipboard(env, text):
    # xclip stays in the background to own the selection; it ends with the display.
    subprocess.Popen(["xclip", "-selection", "clipboard", "-i"], env=env,
                     stdin=subprocess.PIPE).communicate(text)


def whole_road(fx, env, server):
    app = Program(env, fx["work"])
    data_file = os.path.join(fx["game"], "data.win")
    backup = os.path.join(fx["game"], "data.win.bak")

    app.wait_for(on_library, "the Library page comes first")
    app.save("library")
    app.click(960, 721)  # "Site officiel"
    app.click(1090, 721)  # "Aide & Discord"
    check(eventually(lambda: "127.0.0.1:%d/site" % PORT in log_of(fx, "xdg-open")
                     and "127.0.0.1:%d/chat" % PORT in log_of(fx, "xdg-open")),
          "the footer links open their addresses")
    app.click(598, 342)  # the second tile
    app.wait_for(on_options(1), "a tile click opens the Options page of that game")
    app.save("options")

    # A copy in the folder field goes to the toolkit's own clipboard, never the system's.
    set_clipboard(env, b"presse-papiers du bureau")
    before = clipboard(env)
    app.click(500, 436)
    app.keys("ctrl", "a")
    app.keys("ctrl", "c")
    app.keys("End")
    check(clipboard(env) == before == b"presse-papiers du bureau",
          "a copy in the program leaves the system clipboard untouched")

    app.click(964, 543)  # "APPLIQUER LE PATCH"
    app.wait_for(on_installing_with_fill, "the Installing page shows the progress fill")
    app.save("installing")
    app.wait_for(on_finished, "the Installing page reaches Finished by itself", timeout=60)
    app.save("finished")
    check(read(data_file) == fx["decoded"], "the data file equals xdelta3 -d's output")
    check(read(backup) == fx["original"], "the .bak holds the original")
    state = json.loads(open(os.path.join(fx["game"], ".vellmoor_fr_state.json")).read())
    check(state == {"project": "vmo-fr", "version": VERSION, "sha256": sha256(data_file)},
          "the state file records the project, version and digest")
    check(leftovers(fx) == [], "no temporary leftovers")

    app.click(510, 560)  # "Ouvrir le dossier"
    check(eventually(lambda: fx["game"] in log_of(fx, "xdg-open")),
          "the open-folder button opens the game folder")
    app.click(590, 505)  # "LANCER LE JEU MAINTENANT"
    exe = os.path.join(fx["game"], "Vellmoor Ostra.exe")
    check(eventually(lambda: exe in log_of(fx, "wine64")),
          "the launch button starts the Windows build through wine64")
    app.click(678, 560)  # "Bibliothèque"
    app.wait_for(on_library, "back to the Library")
    app.click(598, 342)
    app.wait_for(lambda s: on_options(1)(s) and s.any_near(980, 388, 1086, 406, GOLD, 30),
                 "the same game now shows its translation current")
    app.save("options_current")

    app.click(571, 543)  # "Restaurer VO"
    app.wait_for(lambda s: on_finished(s) and status_line_gold(s),
                 "the restore ends on Finished", timeout=60)
    app.save("finished_restored")
    check(read(data_file) == fx["original"], "the original data file is back after the restore")
    check(leftovers(fx) == [], "no temporary leftovers after the restore")

    app.click(678, 560)
    app.wait_for(on_library, "back to the Library after the restore")
    server.stop()
    app.click(598, 342)
    app.wait_for(on_options(1), "the Options page again")
    app.click(964, 543)
    app.wait_for(on_error, "a failed download shows the Error page", timeout=60)
    app.save("error")
    check(read(data_file) == fx["original"], "a failed download leaves the data file alone")

    server.start()
    # The retry button's row follows the error text's height: find its idle border.
    shot = app.shot()
    top = next((y for y in range(360, 600) if shot.near(437, y, (0xE1, 0xE1, 0xEE), 12)), None)
    check(top is not None, "the Error page shows its retry button")
    app.click(437, (top or 383) + 18)  # "RÉESSAYER"
    app.wait_for(on_finished, "the retry with the server back reaches Finished", timeout=60)
    check(read(data_file) == fx["decoded"], "the retry patched the data file")
    check(leftovers(fx) == [], "no temporary leftovers after the retry")
    check(clipboard(env) == b"presse-papiers du bureau", "the system clipboard is still untouched")
    app.close()


def previews(fx, env):
    for value, predicate, name in (
            ("options_qo", on_options(2), "preview_options_qo"),
            ("options_auto", on_options(1), "preview_options_auto"),
            ("success", on_finished, "preview_success"),
            ("Success", on_library, "preview_ignored")):
        app = Program(env, fx["work"], preview=value)
        check(predicate(app.shot()), "VM_PATCHER_PREVIEW=%s shows its page at once" % value)
        app.save(name)
        app.close()


def geometry(app):
    out = app.tool(["xdotool", "getwindowgeometry", "--shell", app.window])
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values.get("X", -1)), int(values.get("Y", -1))


def under_window_manager(fx, env):
    """With a window manager, the title bar's strip moves the window and minimise hides it."""
    wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    try:
        time.sleep(1.0)
        app = Program(env, fx["work"])
        x0, y0 = geometry(app)
        app.move(600, 18)
        app.tool(["xdotool", "mousedown", "1"])
        time.sleep(0.2)
        for _ in range(10):
            app.tool(["xdotool", "mousemove_relative", "--", "10", "8"])
            time.sleep(0.05)
        app.tool(["xdotool", "mouseup", "1"])
        time.sleep(0.5)
        x1, y1 = geometry(app)
        check(x1 - x0 > 60 and y1 - y0 > 40,
              "a drag on the title bar moves the window with the pointer (%d,%d -> %d,%d)"
              % (x0, y0, x1, y1))
        app.click(1110, 18)  # minimise
        time.sleep(0.5)
        state = app.tool(["xprop", "-id", app.window, "_NET_WM_STATE", "WM_STATE"])
        check("HIDDEN" in state or "Iconic" in state, "the minimise button minimises the window")
        app.process.terminate()
        app.process.wait(timeout=10)
    finally:
        wm.terminate()
        wm.wait()


def main():
    root = tempfile.mkdtemp(prefix="vm-wizard-")
    display = None
    server = None
    try:
        fx = make_fixture(root)
        server = Server(fx["served"])
        server.start()
        display = Display()
        env = {
            "HOME": fx["home"],
            "PATH": fx["bin"] + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": display.name,
            "TMPDIR": fx["tmp"],
            "LANG": "C.UTF-8",
        }
        whole_road(fx, env, server)
        previews(fx, env)
        under_window_manager(fx, env)
    finally:
        if server and server.httpd:
            try:
                server.stop()
            except Exception:
                pass
        if display:
            display.close()
        shutil.rmtree(root, ignore_errors=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
