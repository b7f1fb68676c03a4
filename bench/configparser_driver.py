#!/usr/bin/env python3
"""Python's configparser with the same command line as the C++ drivers (driver_main.h).

Keys keep their case (optionxform = str) and values are taken as they stand (no
interpolation). A write goes to a temporary file beside the original, is flushed to the
disk and renamed over it.
"""
import configparser
import os
import sys
import tempfile


def load(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    with open(path, encoding="utf-8") as file:
        parser.read_file(file)
    return parser


def get_value(path, section, key):
    value = load(path).get(section, key, fallback=None)
    if value is None:
        return 1
    print(value)
    return 0


def list_section(path, section):
    parser = load(path)
    if not parser.has_section(section):
        return 1
    for key, value in parser.items(section):
        print(f"{key}={value}")
    return 0


def set_value(path, section, key, value):
    parser = load(path)
    if not parser.has_section(section):
        parser.add_section(section)
    parser.set(section, key, value)
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".configparser-")
    try:
        with os.fdopen(handle, "w", encoding="utf-8") as file:
            parser.write(file)
            file.flush()
            os.fsync(file.fileno())
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
    return 0


def main(argv):
    commands = {"get": (get_value, 3), "section": (list_section, 2), "set": (set_value, 4)}
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 != commands[argv[1]][1]:
        print(f"usage: {argv[0]} get FILE SECTION KEY | section FILE SECTION | "
              "set FILE SECTION KEY VALUE", file=sys.stderr)
        return 2
    operation, _ = commands[argv[1]]
    return operation(*argv[2:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
