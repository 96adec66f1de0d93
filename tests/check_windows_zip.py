#!/usr/bin/env python3
"""Checks dist/tavolsk-windows-x64.zip as a Windows user gets it.

    check_windows_zip.py ZIP BUILD_DIR SOURCE_DIR

Every program the build made is in it, and nothing stray; the texts open
right in Notepad (UTF-8 with a byte order mark, CRLF); each .exe carries
the project's icon byte for byte, a version resource with the version
from the build's project(), and a manifest.  The resources are read
straight from the PE file, so nothing here needs Windows or Wine.
"""

import re
import struct
import sys
import zipfile
from pathlib import Path

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)
    return ok


def resources(pe):
    """{type: {id: bytes}} of a PE file's resources (first language of each)."""
    if pe[:2] != b"MZ":
        raise ValueError("not an executable")
    header = struct.unpack_from("<I", pe, 0x3C)[0]
    if pe[header:header + 4] != b"PE\0\0":
        raise ValueError("no PE header")
    sections, optional_size = struct.unpack_from("<H12xH", pe, header + 6)
    optional = header + 24
    magic = struct.unpack_from("<H", pe, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", pe, directories + 2 * 8)
    if rsrc_size == 0:
        return {}
    table = optional + optional_size
    spans = []
    for i in range(sections):
        virtual_size, rva, raw_size, raw = struct.unpack_from("<IIII", pe, table + i * 40 + 8)
        spans.append((rva, max(virtual_size, raw_size), raw))

    def offset(address):
        for rva, size, raw in spans:
            if rva <= address < rva + size:
                return raw + address - rva
        raise ValueError("address outside every section")

    base = offset(rsrc_rva)

    def entries(at):
        named, numbered = struct.unpack_from("<HH", pe, base + at + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", pe, base + at + 16 + i * 8)
            yield name, target

    found = {}
    for kind, kind_at in entries(0):
        for name, name_at in entries(kind_at & 0x7FFFFFFF):
            for _, data_at in entries(name_at & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", pe, base + data_at)
                start = offset(rva)
                found.setdefault(kind, {}).setdefault(name, pe[start:start + size])
                break
    return found


def icon_images(ico):
    """The images of an .ico file, in its order."""
    _, kind, count = struct.unpack_from("<HHH", ico, 0)
    assert kind == 1
    images = []
    for i in range(count):
        size, at = struct.unpack_from("<II", ico, 6 + i * 16 + 8)
        images.append(ico[at:at + size])
    return images


def version_string(block, key):
    """A value of the version resource's string table, or None."""
    at = block.find((key + "\0").encode("utf-16-le"))
    if at < 0:
        return None
    at += 2 * (len(key) + 1)
    at += -at % 4
    end = at
    while block[end:end + 2] != b"\0\0":
        end += 2
    return block[at:end].decode("utf-16-le")


def check_program(name, pe, icon, version):
    try:
        found = resources(pe)
    except (ValueError, struct.error) as error:
        check(False, f"{name}: resources readable ({error})")
        return
    groups = found.get(RT_GROUP_ICON, {})
    if check(1 in groups and min(groups) == 1, f"{name}: icon group 1, the one Explorer shows"):
        group = groups[1]
        count = struct.unpack_from("<H", group, 4)[0]
        ids = [struct.unpack_from("<H", group, 6 + i * 14 + 12)[0] for i in range(count)]
        images = [found.get(RT_ICON, {}).get(i) for i in ids]
        check(images == icon, f"{name}: its icons are resources/tavolsk.ico's {len(icon)} images, byte for byte")

    block = found.get(RT_VERSION, {}).get(1)
    if check(block is not None, f"{name}: a version resource"):
        fixed = block.find(struct.pack("<I", 0xFEEF04BD))
        file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", block, fixed + 8)
        numbers = [file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF]
        check(numbers == version["numbers"] and (product_ms, product_ls) == (file_ms, file_ls),
              f"{name}: file and product version {numbers} are the project's {version['numbers']}")
        for key, wanted in (("FileVersion", version["text"]), ("ProductVersion", version["text"]),
                            ("OriginalFilename", name)):
            got = version_string(block, key)
            check(got == wanted, f"{name}: {key} {got!r} is {wanted!r}")
        description = version_string(block, "FileDescription")
        check(bool(description), f"{name}: a FileDescription ({description!r})")

    manifest = found.get(RT_MANIFEST, {}).get(1)
    if check(manifest is not None, f"{name}: a manifest"):
        text = manifest.decode("utf-8")
        check(re.search(r"<longPathAware[^>]*>\s*true\s*<", text) is not None, f"{name}: long paths (longPathAware)")
        check('level="asInvoker"' in text, f"{name}: runs as the user who starts it (asInvoker)")


def check_text(name, data, must_hold):
    check(data.startswith(b"\xef\xbb\xbf"), f"{name}: UTF-8 with a byte order mark")
    try:
        text = data[3:].decode("utf-8")
    except UnicodeDecodeError:
        check(False, f"{name}: valid UTF-8")
        return
    bare = re.search(r"(?<!\r)\n|\r(?!\n)", text)
    check(bare is None and text.endswith("\r\n"), f"{name}: every line ends in CRLF")
    for part in must_hold:
        check(part in text, f"{name}: says {part!r}")


def main():
    zip_path, build, source = (Path(arg) for arg in sys.argv[1:4])
    cache = (build / "CMakeCache.txt").read_text()
    text = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", cache, re.M).group(1)
    numbers = [int(part) for part in text.split(".")]
    version = {"text": text, "numbers": (numbers + [0, 0, 0, 0])[:4]}
    icon = icon_images((source / "resources" / "tavolsk.ico").read_bytes())

    programs = ["tavolsk.exe", "tavolsk-cli.exe"]
    if (build / "bin" / "tavolsk-blocks.exe").exists():
        programs.insert(1, "tavolsk-blocks.exe")
    notices = {
        "notices/mingw-w64-runtime-winpthreads.txt": ["winpthreads", "mingw-w64-crt"],
        "notices/gcc-libgcc-libstdc++.txt": ["GCC RUNTIME LIBRARY EXCEPTION", "libstdc++"],
        "notices/GPL-3.txt": ["GNU GENERAL PUBLIC LICENSE", "Version 3"],
    }
    texts = {
        "README.txt": programs + ["tavolsk-cli.exe --help", r"%APPDATA%\Tavolsk\tavolsk-blocks.ini", "LICENSE.txt"],
        "LICENSE.txt": ["MIT License", "Copyright (c) 2026 Tavolsk developers"],
        **notices,
    }

    with zipfile.ZipFile(zip_path) as archive:
        names = sorted(archive.namelist())
        wanted = sorted(programs + list(texts))
        check(names == wanted, f"the zip holds exactly {wanted} (it holds {names})")
        for name in programs:
            if name in names:
                check_program(name, archive.read(name), icon, version)
        for name, must_hold in texts.items():
            if name in names:
                check_text(name, archive.read(name), must_hold)

    print(f"{len(failures)} failed" if failures else "the zip holds what it should")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
