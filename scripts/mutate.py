#!/usr/bin/env python3
"""Mutation campaign over the product code.

Makes mutants of the .cpp files by rule, one at a time, in a copy of the
sources (build-mutate/, the checkout itself is never touched):
builds each incrementally in a build folder of its own, runs the unit tests that can see
that folder (with a time limit), puts the file back, and prints the mutants
that survived (file:line, the line before and after) and the score per
folder. A mutant that does not build is stillborn and counts for nothing.

    python3 scripts/mutate.py [--build build-mutate] [--per-file N] [--seed S]
                              [--only reader/Crc8.cpp] [--list] [FOLDER ...]
    python3 scripts/mutate.py --rerun REPORT [FOLDER ...]   # its survivors again

Run by hand or on a schedule, not in CI: each mutant is a build and a test
run. It runs niced, one job at a time.
"""

import argparse
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# Folder (or file prefix) -> the test programs that see it. The longest
# prefix that matches a file wins.
TESTS = {
    "reader/": ["reader_tests"],
    "events/": ["events_tests"],
    "journal/": ["journal_tests"],
    "outputs/": ["outputs_tests"],
    "sources/": ["sources_tests"],
    "ui/core/": ["form1_tests"],
    "platform/": ["platform_tests"],
    "platform/serial/": ["serial_tests"],
}

# The files of each folder the campaign works on. platform/ is limited to
# the serial line, the waits, the stop signals and the named files; the
# Windows twins do not build here.
FOLDERS = {
    "reader": ["reader/*.cpp"],
    "events": ["events/*.cpp"],
    "journal": ["journal/*.cpp"],
    "outputs": ["outputs/*.cpp"],
    "sources": ["sources/*.cpp", "sources/*/*.cpp"],
    "ui/core": ["ui/core/*.cpp"],
    "platform": ["platform/serial/*.cpp", "platform/serial/posix/PosixSerialLine.cpp",
                 "platform/serial/posix/LineTermios*.cpp", "platform/wait/posix/Wait.cpp",
                 "platform/wait/posix/SocketWait.cpp", "platform/posix/StopHandlers.cpp",
                 "platform/StopSignals.cpp", "platform/NamedFile.cpp",
                 "platform/posix/NamedFileSystem.cpp"],
}
# Files no unit test program links, or that only the Windows build has.
SKIP = re.compile(r"(Windows|Win32|Utf16)")

KEYWORDS = {"return", "if", "for", "while", "else", "case", "switch", "const", "auto", "static",
            "using", "namespace", "template", "typename", "struct", "class", "delete", "new",
            "throw", "default", "break", "continue", "do", "try", "catch"}


def strip_code(line):
    """The line with string and char literals blanked and a // comment cut,
    so that rules match only code; positions stay the same."""
    out = []
    i = 0
    quote = None
    while i < len(line):
        c = line[i]
        if quote:
            if c == "\\":
                out.append("  ")
                i += 2
                continue
            out.append(" " if c != quote else c)
            if c == quote:
                quote = None
        elif c in "\"'":
            # A digit separator (1'000) is no quote.
            if c == "'" and i > 0 and line[i - 1].isalnum() and i + 1 < len(line) and line[i + 1].isalnum():
                out.append(c)
            else:
                quote = c
                out.append(c)
        elif line.startswith("//", i):
            out.append(" " * (len(line) - i))
            break
        else:
            out.append(c)
        i += 1
    return "".join(out)[:len(line)]


def matching_paren(code, start):
    depth = 0
    for i in range(start, len(code)):
        if code[i] == "(":
            depth += 1
        elif code[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return -1


SWAPS = [
    ("relational", r"(?<=\s)<(?=\s)", ["<=", ">="]),
    ("relational", r"(?<=\s)<=(?=\s)", ["<", ">"]),
    ("relational", r"(?<=\s)>(?=\s)", [">=", "<="]),
    ("relational", r"(?<=\s)>=(?=\s)", [">", "<"]),
    ("equality", r"(?<=\s)==(?=\s)", ["!="]),
    ("equality", r"(?<=\s)!=(?=\s)", ["=="]),
    ("logical", r"(?<=\s)&&(?=\s)", ["||"]),
    ("logical", r"(?<=\s)\|\|(?=\s)", ["&&"]),
    ("arithmetic", r"(?<=\s)\+(?=\s)", ["-"]),
    ("arithmetic", r"(?<=\s)-(?=\s)", ["+"]),
    ("arithmetic", r"(?<=\s)\*(?=\s)", ["/"]),
    ("boolean", r"\btrue\b", ["false"]),
    ("boolean", r"\bfalse\b", ["true"]),
    ("step", r"\+\+(?=\w)|(?<=\w)\+\+", ["--"]),
]
NUMBER = re.compile(r"(?<![\w.])(\d+)(?![\w.'])")
HEX = re.compile(r"(?<![\w.])0x([0-9A-Fa-f]+)(?![\w.'])")
CALL_STATEMENT = re.compile(r"^(\s*)([A-Za-z_][\w:]*(?:(?:\.|->)[A-Za-z_]\w*)*)\s*\(.*\);\s*$")
CONDITION = re.compile(r"\b(if|while)\s*\(")


def mutants_of_line(text):
    """Every (rule, new line) for one line of a .cpp file."""
    stripped = text.strip()
    if not stripped or stripped.startswith(("#", "//", "*", "/*", "static_assert")):
        return []
    code = strip_code(text)
    found = []
    for rule, pattern, replacements in SWAPS:
        for m in re.finditer(pattern, code):
            for r in replacements:
                found.append((rule, text[:m.start()] + r + text[m.end():]))
    # Constants: n -> n + 1, and 0 <-> 1; not in array sizes of declarations
    # nor in template arguments, where they mostly do not build.
    for m in NUMBER.finditer(code):
        value = int(m.group(1))
        new = {0: "1", 1: "0"}.get(value, str(value + 1))
        found.append(("constant", text[:m.start()] + new + text[m.end():]))
    for m in HEX.finditer(code):
        value = int(m.group(1), 16)
        found.append(("constant", text[:m.start()] + hex(value + 1).upper().replace("X", "x") + text[m.end():]))
    for m in CONDITION.finditer(code):
        open_at = m.end() - 1
        close_at = matching_paren(code, open_at)
        if close_at > 0:
            inner = text[open_at + 1:close_at]
            found.append(("negate", text[:open_at + 1] + "!(" + inner + ")" + text[close_at:]))
    m = re.match(r"^(\s*)return (.+);\s*$", code)
    if m and "(" not in m.group(2) and m.group(2).strip() not in ("true", "false"):
        value = text[m.end(1) + len("return "):text.rindex(";")]
        if value.strip() in ("std::nullopt", "nullptr", "{}"):
            pass
        elif re.fullmatch(r"-?\d+", value.strip()):
            pass  # the constant rule has it
        else:
            found.append(("return", text[:m.end(1)] + "return {};\n"))
    m = CALL_STATEMENT.match(code)
    if m and m.group(2).split("::")[0].split(".")[0].split("->")[0] not in KEYWORDS and " = " not in code:
        found.append(("remove call", m.group(1) + ";  // mutant: call removed\n"))
    return found


def mutants_of_file(path):
    lines = path.read_text().splitlines(keepends=True)
    result = []
    in_block_comment = False
    for number, text in enumerate(lines, 1):
        s = text.strip()
        if in_block_comment:
            if "*/" in s:
                in_block_comment = False
            continue
        if s.startswith("/*") and "*/" not in s:
            in_block_comment = True
            continue
        for rule, new in mutants_of_line(text):
            if new != text:
                result.append({"file": str(path.relative_to(ROOT)), "line": number, "rule": rule,
                               "before": text.rstrip("\n"), "after": new.rstrip("\n")})
    return result


def tests_for(rel):
    best = max((p for p in TESTS if rel.startswith(p)), key=len, default=None)
    return TESTS[best] if best else []


def run(cmd, timeout, cwd=ROOT):
    """(return code, seconds); -1 on a timeout. The whole process group ends then."""
    start = time.monotonic()
    proc = subprocess.Popen(["nice", "-n", "15"] + cmd, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        code = proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        code = -1
    return code, time.monotonic() - start


def sync_copy(src):
    """The checkout's files (tracked, and new ones not ignored) copied to
    src where they differ, so that an unchanged file keeps its time and is
    not built again."""
    names = subprocess.run(["git", "ls-files", "-co", "--exclude-standard"], cwd=ROOT,
                           capture_output=True, text=True, check=True).stdout.splitlines()
    for name in names:
        source = ROOT / name
        target = src / name
        if not source.is_file():
            continue
        if target.exists() and target.read_bytes() == source.read_bytes():
            continue
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source, target)


def configure(build, src):
    if (build / "CMakeCache.txt").exists():
        return
    launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
    code, _ = run(["cmake", "-S", str(src), "-B", str(build), "-DCMAKE_BUILD_TYPE=Debug",
                   "-DKESTROVA_WINDOW=OFF", "-DKESTROVA_BENCH=OFF", "-DKESTROVA_WERROR=ON"] + launcher, 600)
    if code != 0:
        sys.exit("mutate: cmake could not configure " + str(build))


def test_programs(build, programs, timeout, only="", leave_out=""):
    """Runs each program's gtest cases through ctest (named Suite.Case by
    gtest_discover_tests), those `only` matches if given, less those
    `leave_out` matches: stops at the first failure. True when all pass."""
    suites = set()
    for program in programs:
        exe = build / "tests" / program
        out = subprocess.run([str(exe), "--gtest_list_tests"], capture_output=True, text=True).stdout
        suites.update(line[:-1] for line in out.splitlines() if line and not line.startswith(" ")
                      and line.endswith("."))
    regex = "^(" + "|".join(sorted(re.escape(s) for s in suites)) + r")\."
    if only:
        regex = only
    cmd = ["ctest", "--test-dir", str(build), "-R", regex, "--timeout", str(int(timeout)), "--stop-on-failure", "-j1"]
    if leave_out:
        cmd += ["-E", leave_out]
    code, _ = run(cmd, timeout * 4 + 60)
    return code == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folders", nargs="*", default=list(FOLDERS))
    parser.add_argument("--build", default=str(ROOT / "build-mutate"))
    parser.add_argument("--per-file", type=int, default=0, help="at most this many mutants a file (0: all)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--only", action="append", default=[], help="only these files (repeatable)")
    parser.add_argument("--timeout", type=float, default=0, help="a test program's limit (default: 3x its run)")
    parser.add_argument("--list", action="store_true", help="only count and list the mutants")
    parser.add_argument("--report", default="", help="where to write the results as JSON lines")
    parser.add_argument("--new-tests", default="",
                        help="ctest regex of tests new since a baseline: run only when the others let a mutant "
                             "live, so one campaign gives the score with and without them")
    parser.add_argument("--summarize", default="", help="only print the survivors and scores of a --report file")
    parser.add_argument("--rerun", default="",
                        help="only the survivors of a --report file, run again (once tests were added)")
    parser.add_argument("--check-equivalents", action="store_true",
                        help="only check that every survivor judged by hand is a mutant of the tree as it stands")
    parser.add_argument("--equivalents", default=str(ROOT / "docs" / "mutants.txt"),
                        help="survivors known to be equivalent or not worth a test, each with why")
    args = parser.parse_args()
    known = read_known(args.equivalents)
    if args.check_equivalents:
        return check_known(known, args.equivalents)
    if args.summarize:
        results = []
        # Several reports: a later result for the same mutant (a --rerun's)
        # takes the place of the earlier one.
        for name in args.summarize.split(","):
            for line in open(name):
                if line.strip():
                    m = json.loads(line)
                    results = [r for r in results if key_of(r) != key_of(m)] + [m]
        summarize(results, args.folders, any(m["result"] == "killed by new" for m in results), known)
        return 0

    files = []
    for folder in args.folders:
        for pattern in FOLDERS[folder]:
            files += sorted(p for p in ROOT.glob(pattern) if not SKIP.search(p.name))
    if args.only:
        files = [p for p in files if str(p.relative_to(ROOT)) in args.only]
    rng = random.Random(args.seed)
    mutants = []
    if args.rerun:
        mutants = survivors_of(args.rerun, files)
        files = sorted({ROOT / m["file"] for m in mutants})
    for path in files if not args.rerun else []:
        of_file = mutants_of_file(path)
        if args.per_file and len(of_file) > args.per_file:
            of_file = sorted(rng.sample(of_file, args.per_file), key=lambda m: m["line"])
        mutants += of_file
    if args.list:
        for m in mutants:
            print(f"{m['file']}:{m['line']}: [{m['rule']}] {m['after'].strip()}")
        print(f"{len(mutants)} mutants in {len(files)} files")
        return 0

    # The copy laid out as the checkout, with its build folder inside as
    # build/ is in the checkout: ccache then finds what the checkout's own
    # build compiled (with CCACHE_BASEDIR set above both).
    src = Path(args.build).resolve()
    build = src / "build"
    os.environ.setdefault("CCACHE_BASEDIR", str(ROOT))
    sync_copy(src)
    configure(build, src)
    programs = sorted({t for p in files for t in tests_for(str(p.relative_to(ROOT)))})
    # The unmutated code must build and pass, and gives each program's time.
    limits = {}
    for program in programs:
        code, _ = run(["cmake", "--build", str(build), "-j1", "--target", program], 3600)
        if code != 0:
            sys.exit(f"mutate: {program} does not build unmutated")
        start = time.monotonic()
        if not test_programs(build, [program], 600):
            sys.exit(f"mutate: {program} fails unmutated: fix that first")
        limits[program] = args.timeout or max(30.0, 3 * (time.monotonic() - start))

    report = open(args.report, "w") if args.report else None
    started = time.monotonic()
    results = []
    for index, m in enumerate(mutants, 1):
        path = src / m["file"]
        original = path.read_text()
        lines = original.splitlines(keepends=True)
        lines[m["line"] - 1] = m["after"] + "\n"
        targets = tests_for(m["file"])
        mutant_started = time.monotonic()
        try:
            path.write_text("".join(lines))
            code, _ = run(["cmake", "--build", str(build), "-j1", "--target"] + targets, 1800)
            if code != 0:
                m["result"] = "stillborn"
            else:
                killed = not all(test_programs(build, [t], limits[t], leave_out=args.new_tests) for t in targets)
                m["result"] = "killed" if killed else "survived"
                if not killed and args.new_tests:
                    if not all(test_programs(build, [t], limits[t], only=args.new_tests) for t in targets):
                        m["result"] = "killed by new"
        finally:
            path.write_text(original)
        m["seconds"] = round(time.monotonic() - mutant_started)
        results.append(m)
        if report:
            report.write(json.dumps(m) + "\n")
            report.flush()
        print(f"[{index}/{len(mutants)}] {m['result']:13} {m['seconds']:4}s {m['file']}:{m['line']} [{m['rule']}] "
              f"{m['after'].strip()}", flush=True)
    # The product as it was: built again so the folder is left sound.
    run(["cmake", "--build", str(build), "-j1", "--target"] + programs, 3600)
    took = time.monotonic() - started

    summarize(results, args.folders, bool(args.new_tests), known)
    per = took / len(results) if results else 0
    print(f"\n{len(results)} mutants in {took / 60:.1f} min ({per:.0f} s each)")
    return 0


def survivors_of(report, files):
    """The mutants a report says survived, in the files of this campaign,
    each on its line as the file stands now (the nearest line with the same
    text, should lines have moved)."""
    names = {str(p.relative_to(ROOT)) for p in files}
    mutants = []
    for line in open(report):
        if not line.strip():
            continue
        m = json.loads(line)
        if m.get("result") != "survived" or m["file"] not in names:
            continue
        lines = (ROOT / m["file"]).read_text().splitlines()
        same = [n for n, text in enumerate(lines, 1) if text == m["before"]]
        if not same:
            print(f"mutate: {m['file']}:{m['line']} changed since, left out: {m['before'].strip()}")
            continue
        mutants.append({k: v for k, v in m.items() if k not in ("result", "seconds")}
                       | {"line": min(same, key=lambda n: abs(n - m["line"]))})
    return mutants


KNOWN = re.compile(r"^(\S+):(\d+) \[([^\]]+)\] (equivalent|not worth a test): (.+)$")


def read_known(path):
    """(file, line, rule) -> (kind, why) from a list of survivors judged by
    hand: `FILE:LINE [RULE] equivalent: why` or `... not worth a test: why`."""
    known = {}
    if not os.path.exists(path):
        return known
    for text in open(path):
        m = KNOWN.match(text.strip())
        if m:
            known[(m.group(1), int(m.group(2)), m.group(3))] = (m.group(4), m.group(5))
    return known


def check_known(known, path):
    """Every entry of the list names a mutant the rules make of the tree as
    it stands: a line that moved, or a rule that no longer applies there,
    leaves a judgement about a mutant nobody makes."""
    made = {}
    stale = []
    for (name, line, rule) in sorted(known):
        file = ROOT / name
        if not file.is_file():
            stale.append(f"{name}:{line} [{rule}]: no such file")
            continue
        if name not in made:
            made[name] = {(m["line"], m["rule"]) for m in mutants_of_file(file)}
        if (line, rule) not in made[name]:
            rules = sorted(r for (n, r) in made[name] if n == line)
            stale.append(f"{name}:{line} [{rule}]: no such mutant there (line {line} makes "
                         f"{', '.join(rules) if rules else 'none'})")
    for entry in stale:
        print(f"{os.path.relpath(path, ROOT)}: {entry}", file=sys.stderr)
    if stale:
        print(f"{len(stale)} of {len(known)} entries name no mutant of the tree: look at them again", file=sys.stderr)
        return 1
    print(f"all {len(known)} entries name mutants of the tree")
    return 0


def key_of(m):
    return (m["file"], m["before"], m["after"])


def summarize(results, folders, with_new, known=None):
    known = known or {}
    judged = lambda m: known.get((m["file"], m["line"], m["rule"]))
    print("\nSurvivors:")
    for m in results:
        if m["result"] == "survived":
            why = judged(m)
            note = f"  ({why[0]}: {why[1]})" if why else ""
            print(f"  {m['file']}:{m['line']}: [{m['rule']}]{note}\n    - {m['before'].strip()}\n"
                  f"    + {m['after'].strip()}")
    print("\nScore (killed / built; of those not equivalent):")
    for folder in folders:
        of = [m for m in results if m["file"].startswith(folder + "/")]
        built = [m for m in of if m["result"] != "stillborn"]
        killed = sum(1 for m in built if m["result"] == "killed")
        new = sum(1 for m in built if m["result"] == "killed by new")
        if built:
            line = f"  {folder:9} {killed + new}/{len(built)} = {100.0 * (killed + new) / len(built):.0f}%"
            if with_new:
                line += f" (without the new tests {killed}/{len(built)} = {100.0 * killed / len(built):.0f}%)"
            equivalent = sum(1 for m in built if m["result"] == "survived" and (judged(m) or ("",))[0] == "equivalent")
            if equivalent and len(built) > equivalent:
                real = len(built) - equivalent
                line += f"; {killed + new}/{real} = {100.0 * (killed + new) / real:.0f}% of those not equivalent"
            print(line + f"  {len(of) - len(built)} stillborn")


if __name__ == "__main__":
    sys.exit(main())
