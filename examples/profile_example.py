#!/usr/bin/env python3
"""The same program in Python, on the shared library through ctypes (standard library
only): writes a value and a section into the file named on the command line, reads them
back, lists the sections, and shows why a write was refused.

Usage: profile_example.py FILE   (MARROWAY_PROFILE_LIBRARY names another library file)
"""
import ctypes
import os
import sys

store = ctypes.CDLL(os.environ.get("MARROWAY_PROFILE_LIBRARY", "libmarroway-profile.so.1"))
text, size = ctypes.c_char_p, ctypes.c_uint32
store.GetPrivateProfileStringA.argtypes = [text, text, text, ctypes.c_char_p, size, text]
store.GetPrivateProfileStringA.restype = size
store.GetPrivateProfileSectionA.argtypes = [text, ctypes.c_char_p, size, text]
store.GetPrivateProfileSectionA.restype = size
store.WritePrivateProfileStringA.argtypes = [text, text, text, text]
store.WritePrivateProfileStringA.restype = ctypes.c_int32
store.WritePrivateProfileSectionA.argtypes = [text, text, text]
store.WritePrivateProfileSectionA.restype = ctypes.c_int32
store.MarrowayProfileLastReason.argtypes = []
store.MarrowayProfileLastReason.restype = ctypes.c_int
store.MarrowayProfileDescribeReason.argtypes = [ctypes.c_int]
store.MarrowayProfileDescribeReason.restype = ctypes.c_char_p


def reason():
    return store.MarrowayProfileDescribeReason(store.MarrowayProfileLastReason()).decode()


def read_value(section, key, default, file):
    buffer = ctypes.create_string_buffer(64)
    store.GetPrivateProfileStringA(section, key, default, buffer, len(buffer), file)
    return buffer.value.decode()


def read_list(file, section=None):
    """The entries of a section, or the section names with no section given."""
    buffer = ctypes.create_string_buffer(256)
    if section is None:
        count = store.GetPrivateProfileStringA(None, None, b"", buffer, len(buffer), file)
    else:
        count = store.GetPrivateProfileSectionA(section, buffer, len(buffer), file)
    return [item.decode() for item in buffer.raw[:count].split(b"\0") if item]


def main():
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} FILE", file=sys.stderr)
        return 2
    file = os.fsencode(sys.argv[1])
    if not (store.WritePrivateProfileStringA(b"window", b"width", b"640", file) and
            store.WritePrivateProfileSectionA(b"recent", b"first=a.txt\0second=b.txt\0", file)):
        print(f"cannot write {sys.argv[1]}: {reason()}", file=sys.stderr)
        return 1

    print("width=" + read_value(b"window", b"width", b"none", file))
    print("height=" + read_value(b"window", b"height", b"none", file))
    print("[recent]")
    for entry in read_list(file, section=b"recent"):
        print("  " + entry)
    print("sections:")
    for name in read_list(file):
        print("  " + name)

    if not store.WritePrivateProfileStringA(b"window", b"bad=key", b"1", file):
        print("refused: " + reason())
    return 0


if __name__ == "__main__":
    sys.exit(main())
