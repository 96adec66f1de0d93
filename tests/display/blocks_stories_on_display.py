#!/usr/bin/python3
"""tavolsk-blocks on a real X server through a translator's harder days.

The display of window_on_display.py and the helpers of
blocks_on_display.py; real keys, real file dialogs, the window read back
through AT-SPI.  One run drives:

1. a stale image: the window has game.bin open when `tavolsk-cli replace`
   changes block 1 under it; "Распаковать все…" through the real folder
   dialog unpacks the NEW block 1, the status bar says the table was read
   again and row 1 shows the new size; then 006.bin is edited and
   "Заменить из папки…" puts it back without losing the command line's
   block 1;
2. a shared block: 101.bin alone edited (entries 100 and 101 share one
   block): the folder put-back lists one block to write, not a conflict,
   writes it, both entries unpack to the edit and 100.bin follows it;
3. a FIFO with a live writer that never writes, typed into the real open
   dialog as the image: an error box naming it at once, the window still
   answering (caption, table, a menu), and closing it ends the program
   within two seconds;
4. an image whose end cuts its last block off: a grown file for block 50
   (no room after it) gets a put-back dialog that offers no way the write
   would refuse ("в конце образа" says why it cannot serve) and
   preselects none.

    blocks_stories_on_display.py TAVOLSK_BLOCKS TAVOLSK_CLI MAKE_BLOCK_IMAGE [SCREENSHOT_FOLDER]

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
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blocks_on_display as bod  # noqa: E402
import window_on_display as wod  # noqa: E402
from blocks_on_display import cell, find, list_line, screenshot  # noqa: E402
from window_on_display import Display, Failure, ProgramEnded, descendants, skip, wait_for, xdotool  # noqa: E402

CAPTION = "Tavolsk — блоки образа — game.bin"
SHARED_FIRST, SHARED_SECOND = 100, 101   # blocksfixture::SharedFirst, SharedSecond
TIGHT = 50                               # blocksfixture::Tight: no free byte after it
LAST = 428
STALE = 1                                # the block the command line changes under the window
EDITED = 6                               # the block edited in the folder afterwards
STATUS_REREAD = "Образ изменён другой программой: таблица перечитана."


class Program(bod.Blocks):
    def application(self):
        self.check_running()
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return []

    """One run of tavolsk-blocks on an image, with the caption it shows."""

    def __init__(self, display, executable, folder, image, caption=CAPTION):
        env = dict(display.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        self.log = tempfile.TemporaryFile(mode="w+", dir=folder)
        self.display = display
        self.caption = caption
        self.process = subprocess.Popen([executable, image], cwd=folder, env=env,
                                        stdout=subprocess.DEVNULL, stderr=self.log)
        self.window = wait_for("the window on the accessibility bus", lambda: self.top(caption, roles=None),
                               timeout=20)
        wod.settled(self.window, "the block window")

    def table(self):
        table = wait_for("the table of blocks", lambda: find_outside_tables(self.window, "table", "Блоки образа"))
        wait_for("429 rows", lambda: table.queryTable().nRows == 429)
        return table

    def status(self):
        """The status bar's text: its label's tooltip repeats it."""
        label = find_outside_tables(self.window, "label", "Состояние")
        try:
            text = wod.text_of(label)
            if text:
                return text
        except NotImplementedError:
            pass
        return label.description


def outside_tables(accessible):
    """The descendants but the cells of tables: the block table has 3432,
    and every one read over the bus takes its time."""
    for child in accessible:
        if child is not None:
            yield child
            if child.getRoleName() not in ("table", "tree table", "tree", "list"):
                yield from outside_tables(child)


def focused(window):
    """The role and name of what has the keyboard focus in window."""
    for item in outside_tables(window):
        if item.getState().contains(pyatspi.STATE_FOCUSED):
            return item.getRoleName(), item.name
    return None


def find_outside_tables(accessible, role, name):
    for item in outside_tables(accessible):
        if item.getRoleName() == role and item.name == name:
            return item
    raise Failure(f"no {role} {name!r} in {accessible.name!r}")


def cli_block(cli, image, number, folder):
    """Block `number` as tavolsk-cli unpacks it now."""
    out = os.path.join(folder, f"cli-{number:03d}.bin")
    result = subprocess.run([cli, "unpack", image, str(number), "-o", out], capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure(f"tavolsk-cli unpack {number} failed: {result.stderr}")
    with open(out, "rb") as made:
        data = made.read()
    os.remove(out)
    return data


def contents_of(make_image, folder, number):
    """What block `number` of the test image unpacks to (BlocksFixture.h)."""
    scratch = os.path.join(folder, "scratch.bin")
    out = os.path.join(folder, f"contents-{number}.bin")
    subprocess.run([make_image, scratch, str(number), out], check=True)
    os.remove(scratch)
    with open(out, "rb") as made:
        data = made.read()
    os.remove(out)
    return data


def name_field(dialog):
    """A file dialog's name field: "Имя файла:" for files, another label
    for a folder."""
    for item in outside_tables(dialog):
        if item.getRoleName() == "text" and item.name in ("Имя файла:", "Каталог:", "Папка:"):
            return item
    return None


def type_into_dialog(display, dialog, path):
    """The file dialog's name field, cleared and typed into, and Enter."""
    field = wait_for("the dialog's name field", lambda: name_field(dialog))
    wod.settled(dialog, "the file dialog")
    xdotool(display, "key", "ctrl+a")
    xdotool(display, "type", "--delay", "10", path)
    wait_for("the typed name", lambda: wod.text_of(field) == path)
    xdotool(display, "key", "Return")


def choose_folder(display, program, title, folder):
    dialog = wait_for(f"the folder dialog {title!r}", lambda: program.top(title))
    type_into_dialog(display, dialog, folder)
    wait_for(f"the folder dialog {title!r} to close", lambda: program.top(title) is None)


def select_row(display, table, number):
    """Row `number` clicked (the table is sorted by number)."""
    wod.click(display, table.queryTable().getAccessibleAt(0, 0))
    xdotool(display, "key", "ctrl+Home")
    if number:
        xdotool(display, "key", "--delay", "5", *["Down"] * number)
    wait_for(f"row {number} selected", lambda: table.queryTable().isRowSelected(number))


def folder_put_back(display, program, folder):
    """Ctrl+Shift+R, the folder typed: the confirmation's list of lines."""
    xdotool(display, "key", "ctrl+shift+r")
    choose_folder(display, program, "Папка с файлами NNN.bin", folder)
    title = f"Заменить из папки «{folder}»"
    box = wod.settled(wait_for("the folder put-back's confirmation",
                               lambda: program.top(title) or program.top(f"Заменить из папки «{os.path.basename(folder)}»")),
                      "the folder put-back's confirmation")
    files = wait_for("its list of files", lambda: find(box, "list", "Изменённые файлы"))
    items = [item for item in descendants(files) if item.getRoleName() in ("list item", "table cell")]
    # Each line whole: wrapped at the list's width, none running on
    # behind a horizontal scroll bar.
    width = files.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width
    for item in items:
        if item.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width > width:
            raise Failure(f"the folder put-back's line {item.name!r} is wider than its list: cut off")
    return box, [item.name for item in items]


def story_stale_image(display, program, cli, make_image, work, image):
    """1. The command line changes block 1 while the window has the image open."""
    table = program.table()
    old_size = cell(table, STALE, 4)
    edit = contents_of(make_image, work, STALE)[:-37]   # shorter: fits in its own room
    e1 = os.path.join(work, "e1.bin")
    with open(e1, "wb") as out:
        out.write(edit)
    result = subprocess.run([cli, "replace", image, str(STALE), e1], capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure(f"tavolsk-cli replace {STALE} failed: {result.stderr}")
    if cli_block(cli, image, STALE, work) != edit:
        raise Failure("tavolsk-cli replace did not put the edit in")

    folder = os.path.join(work, "blocks")
    os.mkdir(folder)
    xdotool(display, "key", "ctrl+shift+e")
    choose_folder(display, program, "Распаковать все блоки в папку", folder)
    wait_for("the folder's 429 files", lambda: len(os.listdir(folder)) >= 427 and not program_busy(program), timeout=20)
    with open(os.path.join(folder, f"{STALE:03d}.bin"), "rb") as unpacked:
        if unpacked.read() != edit:
            raise Failure(f"{STALE:03d}.bin holds the block as the window first read it, not the new one")
    new_size = str(len(edit))
    try:
        wait_for("the table's row 1 to show the new size", lambda: cell(table, STALE, 4) == new_size, timeout=5)
    except Failure:
        raise Failure(f"row {STALE} shows size {cell(table, STALE, 4)!r} (was {old_size}), not {new_size}")
    findings = []
    try:
        wait_for("the status to say the table was read again", lambda: program.status().startswith(STATUS_REREAD),
                 timeout=3)
    except Failure:
        findings.append(f"after unpacking a changed image the status bar reads {program.status()!r}, "
                        f"not {STATUS_REREAD!r}")

    # The translator edits 006.bin and puts the folder back.
    e6 = os.path.join(folder, f"{EDITED:03d}.bin")
    with open(e6, "rb") as block:
        edit6 = block.read()[:-21]
    with open(e6, "wb") as out:
        out.write(edit6)
    box, lines = folder_put_back(display, program, folder)
    if len(lines) != 1 or not lines[0].startswith(f"{EDITED:03d}.bin"):
        raise Failure(f"the folder put-back lists {lines}, not {EDITED:03d}.bin alone")
    xdotool(display, "key", "Return")
    wait_for("the confirmation to close", lambda: not box.getState().contains(pyatspi.STATE_SHOWING)
             or program.top(box.name) is None)
    wait_for(f"block {EDITED} in the image", lambda: cli_block(cli, image, EDITED, work) == edit6)
    if cli_block(cli, image, STALE, work) != edit:
        raise Failure(f"after the folder put-back block {STALE} no longer holds the command line's edit")
    if list_line(cli, image, STALE)[4] != new_size or list_line(cli, image, EDITED)[4] != str(len(edit6)):
        raise Failure(f"tavolsk-cli list: {list_line(cli, image, STALE)}, {list_line(cli, image, EDITED)}")
    wait_for("the window's work to end", lambda: not program_busy(program))
    return folder, findings


def story_shared_block(display, program, cli, work, image, folder, shots):
    """2. Only 101.bin of a shared block edited, the folder put back."""
    second = os.path.join(folder, f"{SHARED_SECOND:03d}.bin")
    with open(second, "rb") as block:
        edit = block.read()[:-15]
    with open(second, "wb") as out:
        out.write(edit)
    box, lines = folder_put_back(display, program, folder)
    if shots:
        screenshot(display, os.path.join(shots, "blocks-folder-shared.png"))
    if len(lines) != 1:
        raise Failure(f"the folder put-back lists {lines}, not one block")
    line = lines[0]
    if "не заменяется" in line or "различ" in line or not line.startswith(f"{SHARED_FIRST:03d}.bin"):
        raise Failure(f"the shared block's line reads {line!r}: not one block to write")
    buttons = [b.name for b in descendants(box) if b.getRoleName() == "push button"]
    if "Заменить" not in buttons:
        raise Failure(f"the folder put-back offers {buttons}, no Заменить")
    xdotool(display, "key", "Return")
    wait_for("the shared block in the image", lambda: cli_block(cli, image, SHARED_SECOND, work) == edit)
    if cli_block(cli, image, SHARED_FIRST, work) != edit:
        raise Failure(f"entry {SHARED_FIRST} does not unpack to the edit of {SHARED_SECOND:03d}.bin")
    first = os.path.join(folder, f"{SHARED_FIRST:03d}.bin")
    wait_for(f"{SHARED_FIRST:03d}.bin to follow the edit", lambda: open(first, "rb").read() == edit, timeout=5)
    wait_for("the window's work to end", lambda: not program_busy(program))
    return box.name


def story_fifo(display, program, work, shots):
    """3. A FIFO with a writer that never writes, opened as the image."""
    fifo = os.path.join(work, "pipe.bin")
    os.mkfifo(fifo)
    holder = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)   # a live writer, never writing
    try:
        table = program.table()
        xdotool(display, "key", "ctrl+o")
        dialog = wait_for("the open dialog", lambda: program.top("Открыть образ"))
        type_into_dialog(display, dialog, fifo)
        started = time.monotonic()
        box = wait_for("an error box", lambda: program.top("Tavolsk"), timeout=5)
        took = time.monotonic() - started
        wod.settled(box, "the error box")
        text = wod.box_text(box)
        if "pipe.bin" not in text:
            raise Failure(f"the error box does not name the FIFO: {text!r}")
        if took > 2:
            raise Failure(f"the error box came only after {took:.1f} s")
        xdotool(display, "key", "Return")
        wait_for("the error box to close", lambda: program.top("Tavolsk") is None)
        # The window still answers: its caption and table, its menu.
        if program.top(CAPTION, roles=None) is None:
            raise Failure("after the FIFO the window no longer shows game.bin")
        if table.queryTable().nRows != 429:
            raise Failure(f"after the FIFO the table has {table.queryTable().nRows} rows")
        menu_bar = next(item for item in outside_tables(program.window) if item.getRoleName() == "menu bar")
        wod.click(display, find(menu_bar, "menu item", "Файл"))

        def menu_open():
            for window in program.application():
                for item in outside_tables(window):
                    if (item.getRoleName() == "menu item" and item.name.startswith("Открыть образ")
                            and item.getState().contains(pyatspi.STATE_SHOWING)):
                        return True
            return False
        wait_for("the Файл menu to open", menu_open, timeout=3)
        if shots:
            screenshot(display, os.path.join(shots, "blocks-stories-end.png"))
        xdotool(display, "key", "Escape")
        time.sleep(0.2)
        # Closed with the window manager's close (as the title bar's X).
        window_id = xdotool(display, "search", "--pid", program.process.pid, "--name", "game.bin").split()
        if not window_id:
            raise Failure("the window is not found on the X server")
        started = time.monotonic()
        xdotool(display, "windowactivate", "--sync", window_id[-1])
        xdotool(display, "key", "alt+F4")
        try:
            program.process.wait(3)
        except subprocess.TimeoutExpired:
            raise Failure("closing the window after the FIFO did not end the program within 3 s")
        took = time.monotonic() - started
        if took > 2:
            raise Failure(f"closing the window took {took:.1f} s to end the program")
        if program.process.returncode != 0:
            raise Failure(f"the program ended with status {program.process.returncode}")
    finally:
        os.close(holder)


def story_cut_off(display, executable, cli, make_image, work, shots):
    """4. An image whose last block the image's end cuts off."""
    folder = os.path.join(work, "cut")
    os.mkdir(folder)
    image = os.path.join(folder, "game.bin")
    subprocess.run([make_image, image], check=True)
    with open(image, "r+b") as bytes_:
        bytes_.truncate(os.path.getsize(image) - 5)
    with open(image, "rb") as first:
        before = first.read()
    grown = os.path.join(folder, f"{TIGHT:03d}.bin")
    noise = random.Random(5)
    with open(grown, "wb") as out:
        out.write(contents_of(make_image, work, TIGHT) + bytes(noise.randrange(256) for _ in range(150)))
    program = Program(display, executable, folder, image)
    try:
        table = program.table()
        if cell(table, LAST, 7) != "повреждён":
            raise Failure(f"the cut-off block {LAST} reads {cell(table, LAST, 7)!r}")
        select_row(display, table, TIGHT)
        xdotool(display, "key", "ctrl+r")
        dialog = wait_for("the open dialog for the block's file", lambda: program.top(f"Файл для блока {TIGHT}"))
        type_into_dialog(display, dialog, grown)
        box = wod.settled(wait_for("the put-back dialog", lambda: program.top(f"Заменить блок {TIGHT}")),
                          "the put-back dialog")
        ways = wait_for("its ways", lambda: [b for b in descendants(box) if b.getRoleName() == "radio button"])
        if shots:
            screenshot(display, os.path.join(shots, "blocks-put-back-cut-off.png"))
        problems = []
        if focused(box) != ("push button", "Отмена"):
            problems.append(f"with nothing to choose the focus is on {focused(box)}, not Отмена")
        at_end = [w for w in ways if w.name.startswith("в конце образа")]
        if not at_end:
            problems.append(f"no way at the image's end among {[w.name for w in ways]}")
        for way in at_end:
            if way.getState().contains(pyatspi.STATE_SENSITIVE):
                problems.append(f"{way.name!r} can be chosen: {way.description!r}")
            if not way.description.startswith("не подходит: "):
                problems.append(f"{way.name!r} does not say why it cannot serve: {way.description!r}")
        for way in ways:
            if way.getState().contains(pyatspi.STATE_CHECKED) and not way.getState().contains(pyatspi.STATE_SENSITIVE):
                problems.append(f"{way.name!r} is preselected but cannot be chosen")
        checked = [w.name for w in ways if w.getState().contains(pyatspi.STATE_CHECKED)]
        replace = find(box, "push button", "Заменить")
        if checked or replace.getState().contains(pyatspi.STATE_SENSITIVE):
            problems.append(f"preselected {checked}, Заменить "
                            f"{'enabled' if replace.getState().contains(pyatspi.STATE_SENSITIVE) else 'disabled'}: "
                            "nothing fits, so nothing should be")
        details = "; ".join(f"{w.name} — {w.description}" for w in ways)
        xdotool(display, "key", "Escape")
        wait_for("the put-back dialog to close", lambda: program.top(f"Заменить блок {TIGHT}") is None)
        with open(image, "rb") as now:
            if now.read() != before:
                problems.append("the cut-off image changed")
        if problems:
            raise Failure("the cut-off image's put-back dialog: " + "; ".join(problems) + f" (ways: {details})")
        xdotool(display, "key", "ctrl+q")
        program.process.wait(10)
        return details
    finally:
        program.stop()


def program_busy(program):
    """Whether the status bar's cancel button (work under way) is shown."""
    for item in outside_tables(program.window):
        if item.getRoleName() == "push button" and item.name == "Отменить работу":
            return item.getState().contains(pyatspi.STATE_SHOWING)
    return False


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

    work = tempfile.mkdtemp(prefix="tavolsk-blocks-stories-")
    display = None
    program = None
    findings = []
    started = time.monotonic()
    try:
        display = Display(work)
        display.start()
        os.environ.update(display.env)
        global pyatspi
        import pyatspi
        from gi.repository import GLib
        wod.pyatspi, wod.GLib = pyatspi, GLib
        bod.pyatspi = pyatspi

        image = os.path.join(work, "game.bin")
        subprocess.run([make_image, image], check=True)
        program = Program(display, executable, work, image)
        folder, found = story_stale_image(display, program, cli, make_image, work, image)
        findings += found
        print(f"story 1 (stale image) passed at {time.monotonic() - started:.1f} s")
        story_shared_block(display, program, cli, work, image, folder, shots)
        print(f"story 2 (shared block) passed at {time.monotonic() - started:.1f} s")
        story_fifo(display, program, work, shots)
        program = None
        print(f"story 3 (FIFO) passed at {time.monotonic() - started:.1f} s")
        story_cut_off(display, executable, cli, make_image, work, shots)
        print(f"story 4 (cut-off image) passed at {time.monotonic() - started:.1f} s")
        if findings:
            raise Failure("; ".join(findings))
    except Failure as failure:
        if display:
            shot = os.path.abspath("blocks-stories-failure.png")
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
        shutil.rmtree(work, ignore_errors=True)
    print(f"passed: tavolsk-blocks' stories on a real display ({time.monotonic() - started:.1f} s)")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
