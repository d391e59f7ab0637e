#!/usr/bin/env python3
"""Every dependency of the product runs downward: each folder includes the
headers of, and links the libraries of, only the folders it stands on.

The floors, each folder with the folders it may use directly (and, through
them, whatever they may use):

    platform/wait    nothing: the one wait seam, at the bottom
    reader           platform/wait
    platform         platform/wait (its posix/ and windows/ twins included)
    platform/serial  platform, reader
    events           reader, platform
    journal          events
    sources          events, platform/serial
    outputs          events
    outputs/ha       outputs
    ui/core          reader
    ui/qt, ui/win32  ui/core, platform/serial (siblings: neither uses the other)
    platform/door    events, platform/serial: the door's lock and inputs,
                     which implement the interfaces the door's rules use
    tools            sources, outputs/ha, journal, platform/door

An include is `#include "NAME"` of a header found in one of these folders;
a link is a name in target_link_libraries() that one of these folders'
CMake files defines with add_library(). Tests, benchmarks and fuzzers stand
above everything and are not checked.

Usage: layers_check.py [ROOT]
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))

USES = {
    "platform/wait": set(),
    "reader": {"platform/wait"},
    "platform": {"platform/wait"},
    "platform/serial": {"platform", "reader"},
    "events": {"reader", "platform"},
    "journal": {"events"},
    "sources": {"events", "platform/serial"},
    "outputs": {"events"},
    "outputs/ha": {"outputs"},
    "ui/core": {"reader"},
    "ui/qt": {"ui/core", "platform/serial"},
    "ui/win32": {"ui/core", "platform/serial"},
    "platform/door": {"events", "platform/serial"},
    "tools": {"sources", "outputs/ha", "journal", "platform/door"},
}
# The folders a folder's own subfolders belong to (platform/posix is
# platform's; platform/serial/posix is platform/serial's).
PRODUCT = ["reader", "events", "journal", "sources", "outputs", "platform", "ui", "tools"]


def below(folder):
    """Every folder `folder` may use, through those it uses."""
    seen, todo = set(), list(USES[folder])
    while todo:
        f = todo.pop()
        if f not in seen:
            seen.add(f)
            todo.extend(USES[f])
    return seen


def folder_of(path):
    """The checked folder a file or directory (relative to ROOT) belongs to:
    the longest one that holds it; None outside the product."""
    path = path.replace(os.sep, "/")
    best = None
    for folder in USES:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def product_files():
    for top in PRODUCT:
        for directory, _, names in os.walk(os.path.join(ROOT, top)):
            for name in sorted(names):
                yield os.path.relpath(os.path.join(directory, name), ROOT)


def main():
    files = list(product_files())
    headers = {}
    for rel in files:
        if rel.endswith(".h"):
            headers.setdefault(os.path.basename(rel), set()).add(folder_of(os.path.dirname(rel)))
    failures = []
    allowed = {f: below(f) | {f} for f in USES}

    for rel in files:
        if not rel.endswith((".h", ".cpp")):
            continue
        source = folder_of(os.path.dirname(rel))
        if source is None:
            failures.append(f"{rel}: in no folder of the floors; name it in tests/layers_check.py")
            continue
        with open(os.path.join(ROOT, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if not m:
                    continue
                owners = headers.get(os.path.basename(m.group(1)), set())
                if owners and not owners & allowed[source]:
                    failures.append(f"{rel}:{number}: {source} includes {m.group(1)} of {', '.join(sorted(owners))}, "
                                    "which it does not stand on")

    # The libraries: where each is defined, and what each links.
    defined, links = {}, []
    for rel in files + ["CMakeLists.txt"] + [os.path.join("cmake", n) for n in os.listdir(os.path.join(ROOT, "cmake"))]:
        if not (rel.endswith("CMakeLists.txt") or rel.endswith(".cmake")):
            continue
        with open(os.path.join(ROOT, rel), encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        here = folder_of(os.path.dirname(rel))
        # A folder's CMake file compiles only its own folder's sources.
        for source in re.findall(r"([\w${}./-]+\.cpp)\b", text):
            path = re.sub(r"\$\{[A-Za-z_]*SYSTEM\}", "posix", source)
            if path.startswith("${PROJECT_SOURCE_DIR}/"):
                path = path[len("${PROJECT_SOURCE_DIR}/"):]
            elif "${" not in path:
                path = os.path.normpath(os.path.join(os.path.dirname(rel), path))
            # A test's or a benchmark's program may be made beside what it
            # drives (the Windows window's driver).
            if "${" in path or path.startswith(("tests/", "bench/")):
                continue
            owner = folder_of(os.path.dirname(path))
            if here and owner != here:
                failures.append(f"{rel}: compiles {source}, which is {owner or 'outside the floors'}'s, into {here}")
        for kind, name, rest in re.findall(r"add_(library|executable)\(\s*([\w.-]+)([^)]*)\)", text):
            # A target made outside the folders (the top CMake files) is
            # its first source's.
            first = re.search(r"([\w./-]+\.cpp)", rest)
            owner = here or (folder_of(os.path.dirname(first.group(1))) if first else None)
            if kind == "library" and owner:
                defined[name] = owner
            if owner:
                defined.setdefault("@" + name, owner)
        for name, rest in re.findall(r"target_link_libraries\(\s*([\w.-]+)([^)]*)\)", text):
            links.append((rel, name, rest.split()))
    for rel, target, named in links:
        source = defined.get(target) or defined.get("@" + target)
        if source is None:
            continue
        for lib in named:
            owner = defined.get(lib)
            if owner and owner not in allowed[source]:
                failures.append(f"{rel}: {target} ({source}) links {lib} of {owner}, which it does not stand on")

    for line in failures:
        print("FAIL: " + line, file=sys.stderr)
    if failures:
        print(f"{len(failures)} dependencies run upward or sideways", file=sys.stderr)
        return 1
    print(f"every include and link of {len(files)} files runs downward")
    return 0


if __name__ == "__main__":
    sys.exit(main())
