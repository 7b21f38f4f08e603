#!/usr/bin/env python3
"""Writes a stored zip of many small entries for the listing and window benchmarks (not part of the build).

    make-many-entries-zip.py OUTPUT COUNT [--flat]

Without --flat the entries form a source tree: folders of 100 files, ten folders per level. With --flat every file
sits in one folder, "flat/", which is what the window benchmark's select-all, sort and search cases want.
"""
import argparse
import zipfile

EXTENSIONS = [".c", ".h", ".txt", ".png", ".json", ".md", ".py", ".xml"]


def entry_name(index, flat):
    name = f"file{index}{EXTENSIONS[index % len(EXTENSIONS)]}"
    if flat:
        return "flat/" + name
    folder = index // 100
    parts = []
    while True:
        parts.append(f"dir{folder % 10}")
        folder //= 10
        if folder == 0:
            break
    return "src/" + "/".join(reversed(parts)) + "/" + name


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("count", type=int)
    parser.add_argument("--flat", action="store_true")
    arguments = parser.parse_args()
    with zipfile.ZipFile(arguments.output, "w", compression=zipfile.ZIP_STORED) as archive:
        for index in range(arguments.count):
            info = zipfile.ZipInfo(entry_name(index, arguments.flat), date_time=(2024, 6, 1, 12, index % 60, 0))
            archive.writestr(info, f"entry {index}\n" * (1 + index % 16))


if __name__ == "__main__":
    main()
