#!/usr/bin/python3
"""The real tavolsk window on a real X server, driven as a user drives it.

Starts its own Xvfb (1366 x 768) with openbox, a D-Bus session and the
accessibility bus, runs the built program there, types and clicks with
xdotool (real X input events) and reads the window back through AT-SPI
(the accessibility bus) and the X server.  It unpacks a block with typed
paths and number, reads both addresses back and checks the file; packs a
file picked through both file dialogs, where the first click after each
dialog must work (a name-completion list left open would swallow it);
meets the 429 limit box; presses the action button with Enter and with
Space; hovers the speed buttons for their tooltips; checks that the file
dialogs speak Russian under a C locale, that the window sits at its place
and size, that at 150 % on the small screen all of it stays on the screen,
and that closing it ends the program cleanly.

    window_on_display.py TAVOLSK [SCREENSHOT_FOLDER]

Exit status 0 when every check passed, 1 on a failure, 77 when the display
cannot be had here (never with CI set: then that is a failure too).
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
SCREEN = (1366, 768)
CAPTION = "LZSS Compressor/Decompressor"

# The image the unpacking reads: the pointer table at 0xB0000, entry 71
# naming the block right after the table: "ABCD" x 8, packed in 12 bytes.
TABLE_AT = 0xB0000
TABLE_END = TABLE_AT + 429 * 4
ABCD = b"ABCD" * 8
ABCD_BLOCK = bytes([0x03, 0x00, 0x20, 0x0F, 0x41, 0x42, 0x43, 0x44, 0xEE, 0xFF, 0xF0, 0xF7])
BLOCK_START = "$0B06B4"   # TABLE_END, where the block's method byte is
BLOCK_LAST = "$0B06BF"    # its twelfth byte


class Failure(Exception):
    """A check that did not hold."""


class ProgramEnded(Failure):
    """The program is gone: nothing more to wait for."""


def skip(reason):
    """Ends the run as skipped, or as failed under CI, saying why."""
    if os.environ.get("CI"):
        print(f"FAILED: {reason} (CI is set, so this may not be skipped)")
        sys.exit(1)
    print(f"SKIPPED: {reason}")
    sys.exit(SKIPPED)


def pump_events():
    """Lets the accessibility library take in what changed (new windows,
    new texts): it learns of them through signals on its main loop."""
    if "pyatspi" in globals():
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)


def wait_for(what, condition, timeout=10.0):
    """Polls condition until it gives something true, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        pump_events()
        try:
            value = condition()
        except ProgramEnded:
            raise
        except Exception:   # not there yet, or gone while it was read
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(0.05)


class Display:
    """Xvfb, openbox, a D-Bus session: started here, stopped at the end."""

    def __init__(self, folder):
        self.processes = []    # everything started, stopped in reverse order
        self.env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_QPA_PLATFORM",
                     "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR", "SESSION_MANAGER",
                     "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORMTHEME"):
            self.env.pop(name, None)
        runtime = os.path.join(folder, "runtime")
        os.mkdir(runtime, 0o700)
        self.env.update(XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(folder, "config"),
                        XDG_CACHE_HOME=os.path.join(folder, "cache"), LC_ALL="C.UTF-8", LANG="C.UTF-8")
        self.env.pop("LANGUAGE", None)

    def start(self):
        self.start_x()
        self.start_window_manager()
        self.start_session_bus()

    def spawn(self, command, **options):
        process = subprocess.Popen(command, env=self.env, **options)
        self.processes.append(process)
        return process

    def start_x(self):
        """Xvfb picks a free display number itself and tells it on a pipe."""
        read_end, write_end = os.pipe()
        log = tempfile.TemporaryFile(dir=self.env["XDG_RUNTIME_DIR"])   # what the server says
        try:
            xvfb = self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp", "-noreset"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=log)
        except OSError as error:
            skip(f"the X server (Xvfb) cannot be started: {error}")
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.2)
            if ready:
                chunk = os.read(read_end, 16)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            xvfb.kill()
            xvfb.wait()
            log.seek(0)
            error = log.read().decode(errors="replace").strip().splitlines()
            skip("the X server (Xvfb) did not start" + (f": {error[-1]}" if error else ""))
        self.env["DISPLAY"] = ":" + number.decode().strip()

    def root_property(self, name):
        result = subprocess.run(["xprop", "-root", name], env=self.env, capture_output=True, text=True)
        return result.stdout if result.returncode == 0 and "not found" not in result.stdout else ""

    def start_window_manager(self):
        self.spawn(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("openbox to manage the screen", lambda: "window id" in self.root_property("_NET_SUPPORTING_WM_CHECK"))
        wait_for("openbox to publish the work area", lambda: self.root_property("_NET_WORKAREA"))

    def start_session_bus(self):
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=1"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = bus.stdout.readline().strip()
        if not address:
            raise Failure("the D-Bus session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def work_area(self):
        numbers = [int(n) for n in re.findall(r"\d+", self.root_property("_NET_WORKAREA"))]
        return tuple(numbers[:4])

    def screenshot(self, path):
        if not shutil.which("import"):   # ImageMagick's, for a look at the screen
            return
        subprocess.run(["import", "-window", "root", path], env=self.env, capture_output=True)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def xdotool(display, *arguments):
    result = subprocess.run(["xdotool", *map(str, arguments)], env=display.env, capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure(f"xdotool {' '.join(map(str, arguments))}: {result.stderr.strip()}")
    return result.stdout


class Program:
    """One run of the program, seen through the accessibility bus."""

    def __init__(self, display, executable, folder, scale=None):
        self.display = display
        env = dict(display.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_ACCESSIBILITY="1")
        if scale:
            env["QT_SCALE_FACTOR"] = str(scale)
        # Its messages go to a file: a pipe nobody reads could fill and stop it.
        self.log = tempfile.TemporaryFile(mode="w+", dir=folder)
        self.process = subprocess.Popen([executable], cwd=folder, env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.log)
        self.window = wait_for("the main window on the accessibility bus",
                               lambda: self.top(CAPTION, roles=None), timeout=20)

    def application(self):
        self.check_running()
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def check_running(self):
        if self.process.poll() is not None:
            raise ProgramEnded(f"the program ended (status {self.process.returncode}): {self.messages()}")

    def top(self, name, roles=("dialog", "alert")):
        """The window of that name that is on the screen now, or None."""
        app = self.application()
        for window in app or []:
            if window is None or window.name != name or (roles and window.getRoleName() not in roles):
                continue
            if window.getState().contains(pyatspi.STATE_SHOWING):
                return window
        return None

    def messages(self):
        """The end of what the program wrote to its standard error."""
        self.log.seek(0)
        return self.log.read()[-2000:]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def descendants(accessible):
    for child in accessible:
        if child is not None:
            yield child
            yield from descendants(child)


def find(accessible, role, name):
    for item in descendants(accessible):
        if item.getRoleName() == role and item.name == name:
            return item
    raise Failure(f"no {role} {name!r} in {accessible.name!r}")


def text_of(accessible):
    return accessible.queryText().getText(0, -1)


def centre(accessible):
    extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return extents.x + extents.width // 2, extents.y + extents.height // 2


def click(display, accessible):
    x, y = centre(accessible)
    xdotool(display, "mousemove", "--sync", x, y, "click", "1")


def type_into(display, field, text):
    """Clicks the field, selects what it holds and types text over it."""
    click(display, field)
    xdotool(display, "key", "ctrl+a")
    xdotool(display, "type", "--delay", "15", text)


def box_text(box):
    """The message of an open box: its labels' names, empty ones aside."""
    return "\n".join(item.name for item in descendants(box) if item.getRoleName() == "label" and item.name)


def settled(window, what):
    """Waits until a new window has the focus and has stopped moving: on a
    busy machine a box is on the accessibility bus before the window manager
    has placed and focused it, and a click or key sent then is lost."""
    def place():
        extents = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return extents.x, extents.y, extents.width, extents.height

    wait_for(f"{what} to take the focus", lambda: window.getState().contains(pyatspi.STATE_ACTIVE))
    last = [None]

    def still():
        now = place()
        if now == last[0]:
            return True
        last[0] = now
        time.sleep(0.1)
        return False

    wait_for(f"{what} to stop moving", still)
    return window


def expect_box(program, title, text, what):
    box = wait_for(f"the box {title!r} {what}", lambda: program.top(title))
    settled(box, f"the box {title!r}")
    if box_text(box) != text:
        raise Failure(f"{what}: the box {title!r} says {box_text(box)!r}, not {text!r}")
    return box


def wait_closed(program, title):
    wait_for(f"the box {title!r} to close", lambda: program.top(title) is None)


def expect_text(field, expected, what):
    try:
        wait_for(what, lambda: text_of(field) == expected)
    except Failure:
        raise Failure(f"{what} reads {text_of(field)!r}, not {expected!r}")


def check_unpacking(program, display, folder):
    window = program.window
    image = os.path.join(folder, "image.bin")
    output = os.path.join(folder, "071.bin")
    block_number = find(window, "text", "Номер сжатого блока::")

    click(display, find(window, "radio button", "Распаковать"))
    wait_for("the action button to read Распаковать", lambda: find(window, "push button", "Распаковать"))
    type_into(display, find(window, "text", "Исходный файл"), image)
    type_into(display, find(window, "text", "Файл результата"), output)
    type_into(display, block_number, "71")
    expect_text(block_number, "71", "the block number")
    if program.top("Информация") or program.top("Tavolsk"):
        raise Failure("typing the block number 71 opened a box")

    click(display, find(window, "push button", "Распаковать"))
    expect_text(find(window, "text", "Адрес начала  блока:"), BLOCK_START, "the start address")
    expect_text(find(window, "text", "Адрес конца блока:"), BLOCK_LAST, "the end address")
    with open(output, "rb") as made:
        if made.read() != ABCD:
            raise Failure("the unpacked block 71 is not the 32 bytes ABCD x 8")

    # One digit more: 429 is over the limit; the field is set to 0.
    type_into(display, block_number, "42")
    expect_text(block_number, "42", "the block number")
    xdotool(display, "key", "End", "9")
    box = expect_box(program, "Информация", "Номер поинтера не должен превышать 428", "after typing 429")
    click(display, find(box, "push button", "OK"))
    wait_closed(program, "Информация")
    expect_text(block_number, "0", "the block number after the limit message")


def check_tooltips(program, display):
    """The blank speed buttons name what they are for when the mouse rests
    on them."""
    for name in ("Выбрать исходный файл", "Выбрать файл результата"):
        x, y = centre(find(program.window, "push button", name))
        xdotool(display, "mousemove", "--sync", x, y)
        xdotool(display, "mousemove", "--sync", x + 1, y + 1)   # a rest after a move shows it
        wait_for(f"the tooltip {name!r}", lambda: program.top(name, roles=("tool tip",)))
    x, y = centre(find(program.window, "label", "Адрес конца блока:"))
    xdotool(display, "mousemove", "--sync", x, y)


def check_keys_press_the_action_button(program, display):
    """At start the action button has the focus: Enter presses it, and so
    does Space; pack mode with no file picked says so."""
    for key, answer in (("Return", "click"), ("space", "Return")):
        xdotool(display, "key", key)
        box = expect_box(program, "Tavolsk", "Файл не выбран", f"after {key} on the action button")
        if answer == "click":
            click(display, find(box, "push button", "OK"))
        else:
            xdotool(display, "key", answer)
        wait_closed(program, "Tavolsk")


def check_packing(program, display, folder, shots):
    window = program.window
    data = os.path.join(folder, "data.txt")
    click(display, find(window, "radio button", "Упаковать"))
    wait_for("the action button to read Упаковать", lambda: find(window, "push button", "Упаковать"))

    # The open dialog, the file's name typed and Enter: completion is at
    # work while it is typed.  The file list is in Russian.
    click(display, find(window, "push button", "Выбрать исходный файл"))
    dialog = wait_for("the open dialog after one click", lambda: program.top("Открыть"), timeout=5)
    settled(dialog, "the open dialog")
    cells = wait_for("the open dialog's file list",
                     lambda: [c.name for c in descendants(dialog) if c.getRoleName() == "table cell"])
    for wanted, pattern in (("a folder's type", r"Папка"), ("a size", r"32 байт"),
                            ("a date", r"\d\d\.\d\d\.\d{4} \d\d:\d\d")):
        if not any(re.fullmatch(pattern + ".*", cell) for cell in cells):
            raise Failure(f"the open dialog shows no {wanted} in Russian: {cells}")
    name = find(dialog, "text", "Имя файла:")
    xdotool(display, "type", "--delay", "15", data)
    wait_for("the typed name in the open dialog", lambda: text_of(name) == data)
    if shots:
        display.screenshot(os.path.join(shots, "open-dialog.png"))
    xdotool(display, "key", "Return")
    wait_for("the open dialog to close", lambda: program.top("Открыть") is None)
    expect_text(find(window, "text", "Исходный файл"), data, "the input path")

    # The first click after the open dialog opens the save dialog.  It
    # starts in the input's folder and offers the input's name with
    # ".lzs"; the user types the path out all the same (completion at work
    # again) and presses Enter.
    click(display, find(window, "push button", "Выбрать файл результата"))
    save = wait_for("the save dialog after one click after the open dialog",
                    lambda: program.top("Сохранить как"), timeout=5)
    settled(save, "the save dialog")
    name = find(save, "text", "Имя файла:")
    expect_text(name, "data.txt.lzs", "the name the save dialog offers")
    if not any(item.getRoleName() == "combo box" and item.name == folder for item in descendants(save)):
        raise Failure(f"the save dialog does not start in the input's folder {folder}")
    xdotool(display, "key", "ctrl+a")
    xdotool(display, "type", "--delay", "15", data + ".lzs")
    wait_for("the typed name in the save dialog", lambda: text_of(name) == data + ".lzs")
    xdotool(display, "key", "Return")
    wait_for("the save dialog to close", lambda: program.top("Сохранить как") is None)
    expect_text(find(window, "text", "Файл результата"), data + ".lzs", "the output path")

    # The first click after the save dialog packs.
    click(display, find(window, "push button", "Упаковать"))
    box = expect_box(program, "Информация", "Коэффициент сжатия 38%", "after one click after the save dialog")
    if shots:
        display.screenshot(os.path.join(shots, "pack.png"))
    click(display, find(box, "push button", "OK"))
    wait_closed(program, "Информация")
    with open(data + ".lzs", "rb") as made:
        if made.read() != ABCD_BLOCK:
            raise Failure("the packed file is not the 12-byte block of ABCD x 8")


def check_closing_ends_the_program(program, display):
    """Closing the window through the window manager (Alt+F4) ends the
    program, and cleanly."""
    click(display, find(program.window, "label", "Адрес конца блока:"))
    xdotool(display, "key", "alt+F4")
    try:
        status = program.process.wait(10)
    except subprocess.TimeoutExpired:
        raise Failure("closing the window did not end the program")
    if status != 0:
        raise Failure(f"the program ended with status {status} when its window was closed: "
                      f"{program.messages()}")
    # Nothing of the program outlives it: not even the file dialog's history.
    config = display.env["XDG_CONFIG_HOME"]
    left = [os.path.join(top, name) for top, _, names in os.walk(config) for name in names]
    if left:
        raise Failure(f"the program left settings behind: {left}")


def window_frame(program, display):
    """The main window's frame on the screen: x, y, width, height."""
    found = xdotool(display, "search", "--all", "--pid", program.process.pid, "--name", "^" + re.escape(CAPTION) + "$")
    window = found.split()[0]
    info = subprocess.run(["xwininfo", "-id", window], env=display.env, capture_output=True, text=True).stdout
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    width = int(re.search(r"Width:\s+(\d+)", info).group(1))
    height = int(re.search(r"Height:\s+(\d+)", info).group(1))
    extents = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], env=display.env,
                             capture_output=True, text=True).stdout
    left, right, top, bottom = (int(n) for n in re.findall(r"\d+", extents.split("=")[-1])[:4])
    return x - left, y - top, width + left + right, height + top + bottom


def check_on_a_small_screen(display, executable, folder, shots):
    """At 150 % the window's 275 x 315 frame at 278, 242 would reach below
    a 768-pixel screen: it keeps its size and x, and rises just enough."""
    program = Program(display, executable, folder, scale=1.5)
    try:
        area = display.work_area()
        expected_size = (round(275 * 1.5), round(315 * 1.5))
        frame = wait_for("the window framed at its size",
                         lambda: (lambda f: f if f[2] > 300 and abs(f[2] - expected_size[0]) <= 3
                                  and abs(f[3] - expected_size[1]) <= 3 else None)(window_frame(program, display)))
        x, y, width, height = frame
        if shots:
            display.screenshot(os.path.join(shots, "scaled.png"))
        if not (area[0] <= x and area[1] <= y and x + width <= area[0] + area[2] and y + height <= area[1] + area[3]):
            raise Failure(f"at 150 % the window {frame} is not inside the screen's free area {area}")
        if abs(x - round(278 * 1.5)) > 3 or abs(y + height - (area[1] + area[3])) > 3:
            raise Failure(f"at 150 % the window {frame} moved more than it had to")
        action = find(program.window, "push button", "Упаковать")
        extents = action.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if extents.width <= 0 or extents.height <= 0:
            raise Failure("the action button is not shown at 150 %")
    finally:
        program.stop()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    executable = os.path.abspath(sys.argv[1])
    shots = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    for tool in ("Xvfb", "openbox", "xdotool", "xprop", "xwininfo", "dbus-daemon"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed (scripts/test installs it)")
    try:
        import gi  # noqa: F401  (pyatspi needs it)
        import importlib.util
        if importlib.util.find_spec("pyatspi") is None:
            raise ImportError("pyatspi")
    except ImportError as error:
        skip(f"the Python AT-SPI module is not there for {sys.executable}: {error}")

    folder = tempfile.mkdtemp(prefix="tavolsk-display-")
    display = None
    program = None
    try:
        display = Display(folder)
        display.start()
        # pyatspi finds the accessibility bus through the session bus and
        # the display named in the environment when it is first imported.
        os.environ.update(display.env)
        global pyatspi, GLib
        import pyatspi
        from gi.repository import GLib

        files = os.path.join(folder, "files")
        os.mkdir(files)
        os.mkdir(os.path.join(files, "folder"))
        image = bytearray(TABLE_END) + ABCD_BLOCK
        image[TABLE_AT + 71 * 4:TABLE_AT + 72 * 4] = TABLE_END.to_bytes(4, "big")
        with open(os.path.join(files, "image.bin"), "wb") as out:
            out.write(image)
        with open(os.path.join(files, "data.txt"), "wb") as out:
            out.write(ABCD)
        start = os.path.join(folder, "start")   # where the program starts: elsewhere
        os.mkdir(start)

        program = Program(display, executable, start)
        try:
            wait_for("the frame", lambda: window_frame(program, display) == (278, 242, 275, 315))
        except Failure:
            raise Failure(f"the window's frame is {window_frame(program, display)}, not 278, 242, 275 x 315")
        if shots:
            display.screenshot(os.path.join(shots, "start.png"))
        check_tooltips(program, display)
        check_keys_press_the_action_button(program, display)
        check_unpacking(program, display, files)
        if shots:
            display.screenshot(os.path.join(shots, "unpack.png"))
        check_packing(program, display, files, shots)
        check_closing_ends_the_program(program, display)
        program = None
        check_on_a_small_screen(display, executable, start, shots)
    except Failure as failure:
        if display:
            shot = os.path.abspath("window-on-display-failure.png")
            display.screenshot(shot)
            print(f"FAILED: {failure}\n(the screen at that moment: {shot})")
        else:
            print(f"FAILED: {failure}")
        return 1
    finally:
        if program:
            program.stop()
        if display:
            display.stop()
        shutil.rmtree(folder, ignore_errors=True)
    print("passed: the window on a real display")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
