#!/usr/bin/env python3
"""Prints the target, the working folder and the arguments of a Windows shortcut (.lnk), one per
line, read from the file itself as the Shell Link format lays them out."""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS = 0x1, 0x2, 0x4, 0x8, 0x10, 0x20
IS_UNICODE = 0x80


def c_string(data, at, wide):
    if wide:
        end = at
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[at:end].decode("utf-16-le")
    return data[at:data.index(b"\0", at)].decode("mbcs" if sys.platform == "win32" else "latin-1")


def read(path):
    data = open(path, "rb").read()
    if struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError(f"{path} is no shortcut")
    flags = struct.unpack_from("<I", data, 20)[0]
    at = 0x4C
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = None
    if flags & HAS_LINK_INFO:
        size, header_size, info_flags, _, base_offset, _, suffix_offset = struct.unpack_from("<7I", data, at)
        if info_flags & 1:
            if header_size >= 0x24:
                base_wide, suffix_wide = struct.unpack_from("<2I", data, at + 28)
                target = c_string(data, at + base_wide, True) + c_string(data, at + suffix_wide, True)
            else:
                target = c_string(data, at + base_offset, False) + c_string(data, at + suffix_offset, False)
        at += size
    strings = {}
    for flag in (HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR, HAS_ARGUMENTS):
        if flags & flag:
            count = struct.unpack_from("<H", data, at)[0]
            width = 2 if flags & IS_UNICODE else 1
            raw = data[at + 2:at + 2 + count * width]
            strings[flag] = raw.decode("utf-16-le" if width == 2 else "latin-1")
            at += 2 + count * width
    return (target or strings.get(HAS_RELATIVE_PATH, ""), strings.get(HAS_WORKING_DIR, ""),
            strings.get(HAS_ARGUMENTS, ""))


if __name__ == "__main__":
    for line in read(sys.argv[1]):
        print(line)
