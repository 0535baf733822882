#!/usr/bin/env python3
"""Proves what Windows shows of a program file, from the file's own resources as wrestool and
icotool (icoutils) read them:
  program_resources.py program EXE VERSION   its icon in every size, its version, its manifest
  program_resources.py icon EXE              its icon in every size (the installer, the uninstaller)
Exits 1, saying what is missing, where the file falls short."""
import subprocess
import sys
import tempfile
from pathlib import Path

ICON_SIZES = [16, 20, 24, 32, 40, 48, 64, 256]
GROUP_ICON, VERSION, MANIFEST = 14, 16, 24


def resource(exe, kind):
    return subprocess.run(["wrestool", "--extract", "--raw", f"--type={kind}", exe],
                          capture_output=True, check=True).stdout


def icon_sizes(exe):
    """The sizes of the program's first icon, as Explorer and the taskbar choose among them."""
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["wrestool", "--extract", f"--type={GROUP_ICON}", f"--output={folder}", exe], check=True,
                       capture_output=True)
        icons = sorted(Path(folder).glob("*.ico"))
        if not icons:
            return []
        listing = subprocess.run(["icotool", "--list", str(icons[0])], capture_output=True, text=True,
                                 check=True).stdout
    return sorted(int(part.split("=")[1]) for line in listing.splitlines() for part in line.split()
                  if part.startswith("--width="))


def version_strings(exe):
    """The names and values of the version resource's string table."""
    text = resource(exe, VERSION).decode("utf-16-le", "replace")
    words = [w for w in text.split("\0") if w.strip()]
    names = ("CompanyName", "FileDescription", "FileVersion", "ProductName", "ProductVersion", "LegalCopyright")
    # Each name comes after the entry's length and type, read here as characters of their own.
    return {name: words[i + 1] for i, w in enumerate(words[:-1]) for name in names if w.endswith(name)}


def main():
    mode, exe = sys.argv[1], sys.argv[2]
    faults = []
    sizes = icon_sizes(exe)
    if sizes != ICON_SIZES:
        faults.append(f"its icon has the sizes {sizes}, not {ICON_SIZES}")
    if mode == "program":
        version = sys.argv[3]
        strings = version_strings(exe)
        for name in ("FileVersion", "ProductVersion"):
            if not strings.get(name, "").endswith(version):
                faults.append(f"{name} is {strings.get(name)!r}, not {version}")
        for name in ("ProductName", "FileDescription", "CompanyName", "LegalCopyright"):
            if not strings.get(name):
                faults.append(f"no {name}")
        manifest = resource(exe, MANIFEST)
        if b"supportedOS" not in manifest:
            faults.append("no manifest declaring the Windows versions it supports")
        if b"dpiAware" in manifest:
            faults.append("the manifest sets DPI awareness, which Qt sets itself")
    if faults:
        print(f"{exe}: " + "; ".join(faults))
        return 1
    print(f"{Path(exe).name}: icon of {len(sizes)} sizes" +
          (f", version {version}, manifest" if mode == "program" else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
