#!/usr/bin/python3
"""The real tavolsk-blocks on a real X server, driven as a user drives it.

The same display as window_on_display.py (its own Xvfb with openbox, a
D-Bus session, the accessibility bus).  Opens an image named on the
command line, reads the table through AT-SPI (429 rows, the entries that
cannot be unpacked marked in words), selects a row with the keyboard,
unpacks it through the real save dialog, puts an edited file back through
the real open dialog and the put-back dialog with the rule that fits
preselected, checks the image with `tavolsk-cli list`, undoes the change
and checks the image is the old one again, and closes the window.

    blocks_on_display.py TAVOLSK_BLOCKS TAVOLSK_CLI MAKE_BLOCK_IMAGE [SCREENSHOT_FOLDER]

Exit status 0 when every check passed, 1 on a failure, 77 when the display
cannot be had here (never with CI set: then that is a failure too).
"""

import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import window_on_display as wod  # noqa: E402
from window_on_display import Display, Failure, ProgramEnded, descendants, skip, wait_for, xdotool  # noqa: E402

CAPTION = "Tavolsk — блоки образа — game.bin"
EDITED = 8            # the block put back: it grows into the gap after it
OTHER_METHOD = 200    # entries of the test image that cannot be unpacked
BEYOND = 300


def screenshot(display, path):
    """The whole screen as a PNG, with whichever tool is there."""
    for command in (["import", "-window", "root", path], ["scrot", "-o", path]):
        if shutil.which(command[0]):
            subprocess.run(command, env=display.env, capture_output=True)
            return


class Blocks:
    """One run of tavolsk-blocks, seen through the accessibility bus."""

    def __init__(self, display, executable, folder, image):
        env = dict(display.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        self.log = tempfile.TemporaryFile(mode="w+", dir=folder)
        self.process = subprocess.Popen([executable, image], cwd=folder, env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.log)
        self.window = wait_for("the window on the accessibility bus", lambda: self.top(CAPTION, roles=None),
                               timeout=20)

    def check_running(self):
        if self.process.poll() is not None:
            self.log.seek(0)
            raise ProgramEnded(f"the program ended (status {self.process.returncode}): {self.log.read()[-2000:]}")

    def top(self, name, roles=("dialog", "alert")):
        self.check_running()
        for app in pyatspi.Registry.getDesktop(0):
            if app is None or app.get_process_id() != self.process.pid:
                continue
            for window in app:
                if window is None or window.name != name or (roles and window.getRoleName() not in roles):
                    continue
                if window.getState().contains(pyatspi.STATE_SHOWING):
                    return window
        return None

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def find(accessible, role, name):
    for item in descendants(accessible):
        if item.getRoleName() == role and item.name == name:
            return item
    raise Failure(f"no {role} {name!r} in {accessible.name!r}")


def find_starting(accessible, role, start):
    for item in descendants(accessible):
        if item.getRoleName() == role and item.name.startswith(start):
            return item
    raise Failure(f"no {role} starting {start!r} in {accessible.name!r}")


def cell(table, row, column):
    return table.queryTable().getAccessibleAt(row, column).name


def list_line(cli, image, number):
    result = subprocess.run([cli, "list", image], capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure(f"tavolsk-cli list failed: {result.stderr}")
    for line in result.stdout.splitlines():
        if line.startswith(f"{number:03d} "):
            return line.split()
    raise Failure(f"tavolsk-cli list shows no entry {number}")


def type_path(display, dialog, path):
    """The file dialog's name field, cleared and typed into, and Enter."""
    wait_for("the dialog's name field", lambda: find(dialog, "text", "Имя файла:"))
    wod.settled(dialog, "the file dialog")
    xdotool(display, "key", "ctrl+a")
    xdotool(display, "type", "--delay", "15", path)
    wait_for("the typed name", lambda: wod.text_of(find(dialog, "text", "Имя файла:")) == path)
    xdotool(display, "key", "Return")


def check_table(program):
    table = wait_for("the table of blocks", lambda: find(program.window, "table", "Блоки образа"))
    rows = wait_for("429 rows", lambda: table.queryTable().nRows == 429 and table.queryTable().nRows)
    if rows != 429:
        raise Failure(f"the table has {rows} rows, not 429")
    headings = [table.queryTable().getColumnDescription(c) for c in range(8)]
    if headings != ["номер", "начало", "конец", "в образе", "размер", "общий с", "запас", "состояние"]:
        raise Failure(f"the table's headings are {headings}")
    for number in (OTHER_METHOD, BEYOND):
        if cell(table, number, 7) == "в порядке":
            raise Failure(f"entry {number} reads {cell(table, number, 7)!r}, not as one that cannot be unpacked")
    if cell(table, 7, 7) != "в порядке":
        raise Failure(f"entry 7 reads {cell(table, 7, 7)!r}")
    return table


def select_row(display, table, number):
    """The first row clicked, then Down to the row wanted: the keyboard."""
    wod.click(display, table.queryTable().getAccessibleAt(0, 0))
    for _ in range(number):
        xdotool(display, "key", "Down")
    wait_for(f"row {number} selected", lambda: table.queryTable().isRowSelected(number))


def check_unpack(display, program, folder, original):
    xdotool(display, "key", "ctrl+e")
    dialog = wait_for("the save dialog", lambda: program.top("Распаковать блок в файл"))
    name = wait_for("the suggested name", lambda: wod.text_of(find(dialog, "text", "Имя файла:")))
    if name != f"{EDITED:03d}.bin":
        raise Failure(f"the save dialog suggests {name!r}, not {EDITED:03d}.bin")
    output = os.path.join(folder, "unpacked.bin")
    type_path(display, dialog, output)
    wait_for("the save dialog to close", lambda: program.top("Распаковать блок в файл") is None)
    wait_for("the unpacked file", lambda: os.path.exists(output))
    with open(output, "rb") as made:
        if made.read() != original:
            raise Failure(f"the unpacked block {EDITED} is not what the image holds")


def check_put_back(display, program, folder, edited, shots):
    xdotool(display, "key", "ctrl+r")
    dialog = wait_for("the open dialog for the block's file", lambda: program.top(f"Файл для блока {EDITED}"))
    type_path(display, dialog, edited)
    box = wod.settled(wait_for("the put-back dialog", lambda: program.top(f"Заменить блок {EDITED}")),
                      "the put-back dialog")
    ways = wait_for("its six ways", lambda: [b for b in descendants(box) if b.getRoleName() == "radio button"]
                    if len([b for b in descendants(box) if b.getRoleName() == "radio button"]) >= 6 else None)
    chosen = [b.name for b in ways if b.getState().contains(pyatspi.STATE_CHECKED)]
    if chosen != ["на старом месте вместе с запасом за ним, стандартный блок"]:
        raise Failure(f"the put-back dialog preselects {chosen}, not the gap after the block")
    for way in ways[:2]:
        if way.getState().contains(pyatspi.STATE_SENSITIVE):
            raise Failure(f"{way.name!r} can be chosen although the block does not fit there")
        if "не хватает" not in way.description:
            raise Failure(f"{way.name!r} does not say how many bytes are missing: {way.description!r}")
    if shots:
        screenshot(display, os.path.join(shots, "blocks-put-back.png"))
    xdotool(display, "key", "Return")
    wait_for("the put-back dialog to close", lambda: program.top(f"Заменить блок {EDITED}") is None)


def check_undo(display, program, image, before):
    xdotool(display, "key", "ctrl+z")
    question = wod.settled(wait_for("the undo question", lambda: program.top(CAPTION)), "the undo question")
    if "game.bin.bak" not in wod.box_text(question):
        raise Failure(f"the undo question does not name the backup: {wod.box_text(question)!r}")
    xdotool(display, "key", "Return")
    box = wod.settled(wait_for("what was restored", lambda: program.top("Информация")), "what was restored")
    if f"блок {EDITED}" not in wod.box_text(box):
        raise Failure(f"the restore box does not say which block came back: {wod.box_text(box)!r}")
    xdotool(display, "key", "Return")
    wait_for("the box to close", lambda: program.top("Информация") is None)
    with open(image, "rb") as now:
        if now.read() != before:
            raise Failure("after undo the image is not the one before the put-back")


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    executable, cli, make_image = (os.path.abspath(a) for a in sys.argv[1:4])
    shots = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
    for tool in ("Xvfb", "openbox", "xdotool", "xprop", "dbus-daemon"):
        if not shutil.which(tool):
            skip(f"{tool} is not installed (scripts/test installs it)")
    try:
        import gi  # noqa: F401  (pyatspi needs it)
        import importlib.util
        if importlib.util.find_spec("pyatspi") is None:
            raise ImportError("pyatspi")
    except ImportError as error:
        skip(f"the Python AT-SPI module is not there for {sys.executable}: {error}")

    folder = tempfile.mkdtemp(prefix="tavolsk-blocks-display-")
    display = None
    program = None
    try:
        display = Display(folder)
        display.start()
        os.environ.update(display.env)
        global pyatspi
        import pyatspi
        from gi.repository import GLib
        wod.pyatspi, wod.GLib = pyatspi, GLib

        image = os.path.join(folder, "game.bin")
        original = os.path.join(folder, "original.bin")
        subprocess.run([make_image, image, str(EDITED), original], check=True)
        with open(original, "rb") as block:
            contents = block.read()
        # The translator's edit: longer than the block's own room, within
        # the gap after it.
        edited = os.path.join(folder, f"{EDITED:03d}.bin")
        noise = random.Random(3)   # bytes that do not pack
        with open(edited, "wb") as out:
            out.write(contents + bytes(noise.randrange(256) for _ in range(150)))
        with open(image, "rb") as first:
            before = first.read()
        old = list_line(cli, image, EDITED)

        program = Blocks(display, executable, folder, image)
        table = check_table(program)
        select_row(display, table, EDITED)
        if shots:
            screenshot(display, os.path.join(shots, "blocks-window.png"))
        check_unpack(display, program, folder, contents)
        check_put_back(display, program, folder, edited, shots)
        wait_for("the new image", lambda: os.path.exists(image + ".bak"))
        new = wait_for("the image with the new block", lambda: (lambda line: line if line[4] == "746" else None)(
            list_line(cli, image, EDITED)))
        if new[1] != old[1] or new[-2:] != ["в", "порядке"]:
            raise Failure(f"tavolsk-cli list shows block {EDITED} as {new}, before {old}")
        wait_for("the table to show the new size", lambda: cell(table, EDITED, 4) == "746")
        if shots:
            screenshot(display, os.path.join(shots, "blocks-replaced.png"))
        check_undo(display, program, image, before)
        if list_line(cli, image, EDITED) != old:
            raise Failure(f"after undo tavolsk-cli list shows {list_line(cli, image, EDITED)}, not {old}")

        xdotool(display, "key", "ctrl+q")
        try:
            program.process.wait(10)
        except subprocess.TimeoutExpired:
            raise Failure("Ctrl+Q did not end the program")
        if program.process.returncode != 0:
            raise Failure(f"the program ended with status {program.process.returncode}")
        program = None
    except Failure as failure:
        if display:
            shot = os.path.abspath("blocks-on-display-failure.png")
            screenshot(display, shot)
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
    print("passed: tavolsk-blocks on a real display")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
