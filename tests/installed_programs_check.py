#!/usr/bin/env python3
"""Every program the tests, benchmarks and scripts call is installed by a
set-up of the project's own, and the check says so the same way whatever
this machine has installed:
- a program must come with a package that a set-up names: a package of its
  own name, or the one COMMANDS below gives for the few whose package is
  named otherwise (or a package every Debian system has);
- where it is installed, dpkg -S tells its package too, and that must be
  the one named, or come with it (imagemagick brings import, wine its
  wineserver);
- a program found nowhere and named by no set-up fails: on a new machine
  nothing would install it.
The layers of scripts/setup.sh are read apart: the scripts run by hand
(BY_HAND: scripts/coverage.sh, scripts/mutate.py) are checked against their
own layer alone, every other script against the layers the tests use and
the other installing scripts, so that a tool of the by-hand layer is never
required by the tests.

Usage: installed_programs_check.py [--as-absent PROGRAM,...] [ROOT]
  --as-absent  look up those programs as if they were not installed here
"""
import functools
import os
import re
import shutil
import subprocess
import sys

ARGS = sys.argv[1:]
ABSENT = set()
while ARGS and ARGS[0].startswith("--as-absent"):
    value = ARGS.pop(0).partition("=")[2] or (ARGS.pop(0) if ARGS else "")
    ABSENT.update(v for v in value.split(",") if v)
ROOT = os.path.abspath(ARGS[0] if ARGS else os.path.join(os.path.dirname(__file__), ".."))

# The scripts whose commands are checked.
CALLERS = ["scripts", "tests", "tests/support", "tests/support/windows", "bench", "fuzz", "packaging"]
# The layered set-up: its package arrays and the layers made of them.
SETUP = "scripts/setup.sh"
# Its layers that only scripts run by hand use, and those scripts.
BY_HAND = {"coverage": {"scripts/coverage.sh", "scripts/mutate.py"}}
# The other scripts that install packages; every word of their package
# lists counts, for the scripts that are not run by hand.
INSTALLERS = ["scripts/package.sh", "scripts/cross-test.sh", "scripts/windows.sh", "debian/control"]
# The programs whose package is named otherwise: the package a set-up
# names that brings them (itself, or through what it depends on).
COMMANDS = {
    "Xvfb": "xvfb",
    "ctest": "cmake",
    "desktop-file-validate": "desktop-file-utils",
    "dpkg-buildpackage": "dpkg-dev", "dpkg-checkbuilddeps": "dpkg-dev", "dpkg-parsechangelog": "dpkg-dev",
    "import": "imagemagick", "convert": "imagemagick",
    "man": "man-db",
    "mosquitto_passwd": "mosquitto",
    "mosquitto_pub": "mosquitto-clients", "mosquitto_sub": "mosquitto-clients",
    "pgrep": "procps", "ps": "procps",
    "qemu-aarch64-static": "qemu-user-static", "qemu-arm-static": "qemu-user-static",
    "strings": "build-essential",
    "systemd-nspawn": "systemd-container",
    "winepath": "wine", "wineserver": "wine",
    "x86_64-w64-mingw32-ar": "g++-mingw-w64-x86-64-posix",
    "x86_64-w64-mingw32-gcc-posix": "g++-mingw-w64-x86-64-posix",
    "x86_64-w64-mingw32-objdump": "g++-mingw-w64-x86-64-posix",
    "x86_64-w64-mingw32-strip": "g++-mingw-w64-x86-64-posix",
    "x86_64-w64-mingw32-windres": "g++-mingw-w64-x86-64-posix",
    "xdpyinfo": "x11-utils", "xwininfo": "x11-utils",
}
# What every Debian system has (Essential: yes, or priority required), and
# what apt itself is.
EVERYWHERE = {
    "bash", "coreutils", "dash", "diffutils", "findutils", "grep", "gzip", "hostname", "login", "mount",
    "ncurses-bin", "perl-base", "sed", "tar", "util-linux", "debianutils", "dpkg", "apt", "base-files",
    "init-system-helpers", "sysvinit-utils", "bsdutils", "passwd", "libc-bin", "systemd", "gawk", "mawk",
}
# Programs the scripts name but run elsewhere (inside Wine, inside the
# minimal Debian they make) or only where present.
ELSEWHERE = {"system_install_inside.sh"}
OPTIONAL = {
    "sudo",        # only for a user who has it (scripts/as-root.sh)
    "xvfb-run",    # checked through its package below
}
SHELL_WORDS = set("""
if then else elif fi for while until do done case esac in function select time return exit break continue
source . eval exec export local declare readonly typeset unset set shift trap wait kill echo printf read
cd pwd pushd popd test [ [[ ]] true false : command type hash builtin let shopt umask ulimit jobs fg bg
disown getopts mapfile readarray alias unalias caller enable help history logout suspend times compgen
complete dirs noglob coproc { } ( ) ! -- nohup env
""".split())
# Words that lead another command: the command is the word after them (and
# their own options).
LEADERS = {"timeout", "nice", "env", "exec", "sudo", "command", "nohup", "xargs", "setsid", "time", "stdbuf",
           "xvfb-run", "faketime", "chroot", "ionice", "unshare", "flock", "script"}


def script_files():
    """The shell and Python scripts of the callers' folders."""
    for folder in CALLERS:
        path = os.path.join(ROOT, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            full = os.path.join(path, name)
            if name in ELSEWHERE or not os.path.isfile(full):
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                head = f.readline()
            if name.endswith(".sh") or ("bash" in head and head.startswith("#!")) or name.endswith(".py"):
                yield full


def python_commands(text):
    """The programs a Python script runs: the first word of each argument
    list it hands to subprocess (or keeps as `cmd`), and a compiler
    launcher it gives cmake."""
    words = re.findall(r"(?:\b(?:run|Popen|call|check_call|check_output)\(\s*|\bcmd\s*=\s*)\[\s*\"([A-Za-z][\w.+-]*)\"",
                       text)
    return words + re.findall(r"_COMPILER_LAUNCHER=([A-Za-z][\w.+-]*)", text)


def closing_paren(text, i):
    """Where the parenthesis opened at i closes, past quoted stretches."""
    level, n = 0, len(text)
    while i < n:
        c = text[i]
        if c in "'\"":
            j = text.find(c, i + 1)
            i = n if j < 0 else j + 1
            continue
        level += {"(": 1, ")": -1}.get(c, 0)
        if level == 0:
            return i
        i += 1
    return n


def commands_of(text):
    """The words in command position of a shell script, and the functions it
    defines: a small lexer that knows quotes, comments, here-documents,
    $( ), arrays and case patterns."""
    words, functions = [], set()
    state = {"start": True, "leader": False, "case": 0, "pattern": False, "skip": False, "word": ""}
    heredocs = []        # here-documents whose bodies start at the next line

    def end_word():
        w, state["word"] = state["word"], ""
        if not w:
            return
        if state["pattern"]:
            if w == "esac":
                state["case"] -= 1
                state["pattern"] = False
            return
        if state["skip"]:                   # the value of a leader's option
            state["skip"] = False
            return
        if state["start"]:
            if re.match(r"^[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?\+?=", w):
                return                      # an assignment: the command follows
            if w in ("!", "if", "while", "until", "elif", "then", "do", "else", "time", "{", "}", "fi",
                     "done", "esac", "[[", "]]", "[", "]", "-n", "-z"):
                return
            if w == "case":
                state["case"] += 1
                state["start"] = False
                return
            if w in LEADERS:
                words.append(w)
                state["leader"] = True
                return
            if state["leader"] and (w.startswith("-") or re.match(r"^[\d.]+[smh]?$", w)):
                state["skip"] = w in ("-u", "-n", "-s", "-k", "-I", "-P")
                return
            words.append(w)
            state["start"] = state["leader"] = False
        elif w == "in" and state["case"]:
            state["start"] = state["pattern"] = True
        elif w == "esac":
            state["case"] -= 1

    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "\\" and i + 1 < n:
            if text[i + 1] != "\n":
                state["word"] += text[i + 1]
            i += 2
            continue
        if c == "'":
            j = text.find("'", i + 1)
            j = n if j < 0 else j
            state["word"] += "''"
            i = j + 1
            continue
        if c == '"':
            # Only $( ) inside holds commands: read on their own.
            j = i + 1
            while j < n and text[j] != '"':
                if text[j] == "\\":
                    j += 1
                elif text.startswith("$((", j):
                    k = text.find("))", j)
                    j = n if k < 0 else k + 1
                elif text.startswith("$(", j):
                    k, level = j + 2, 1
                    while k < n and level:
                        level += {"(": 1, ")": -1}.get(text[k], 0)
                        k += 1
                    sub, subf = commands_of(text[j + 2:k - 1])
                    words.extend(sub)
                    functions.update(subf)
                    j = k - 1
                j += 1
            state["word"] += '""'
            i = j + 1
            continue
        # Arithmetic and tests: no commands there (but for $( ) in a test).
        for opening, closing in (("$((", "))"), ("((", "))"), ("[[ ", " ]]")):
            if text.startswith(opening, i) and (opening == "$((" or not state["word"]):
                j = text.find(closing, i + len(opening))
                if opening == "[[ ":
                    for inner in re.findall(r"\$\(([^()]*)\)", text[i:j]):
                        words.extend(commands_of(inner)[0])
                state["word"] += "0" if opening == "$((" else ""
                i = n if j < 0 else j + len(closing)
                break
        else:
            opening = None
        if opening is not None:
            continue
        if c == "#" and not state["word"]:
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if text.startswith("<<", i) and not text.startswith("<<<", i):
            m = re.match(r"<<-?\s*['\"]?([\w-]+)['\"]?", text[i:])
            if m:
                end_word()
                heredocs.append(m.group(1))
                i += m.end()
                continue
        if c == "\n":
            end_word()
            for ending in heredocs:
                m = re.compile(r"^\s*" + re.escape(ending) + r"\s*$", re.M).search(text, i + 1)
                i = n if m is None else m.end()
            heredocs = []
            state["start"], state["leader"] = True, False
            i += 1
            continue
        if c in " \t":
            end_word()
            i += 1
            continue
        if c in ";|&(`":
            if c == "(" and state["word"].endswith("="):
                # An array: its words are no commands.
                state["word"] = ""
                i = closing_paren(text, i) + 1
                continue
            if c == "(" and state["word"] and text.startswith("()", i):
                functions.add(state["word"])
                state["word"] = ""
                i += 2
                continue
            if c == "(" and state["word"].endswith("$"):
                # A command's output in a word: its commands, read on
                # their own; the word goes on after it.
                j = closing_paren(text, i)
                sub, subf = commands_of(text[i + 1:j])
                words.extend(sub)
                functions.update(subf)
                state["word"] = state["word"][:-1] + "0"
                i = j + 1
                continue
            end_word()
            state["start"], state["leader"] = True, False
            if text.startswith(";;", i):
                i += 1
                state["pattern"] = True
            elif c == "|" and state["pattern"]:
                pass
            i += 1
            continue
        if c == ")":
            if state["pattern"]:
                state["word"] = ""          # the end of a case pattern
                state["pattern"] = False
            else:
                end_word()
            state["start"] = True
            i += 1
            continue
        state["word"] += c
        i += 1
    end_word()
    return words, functions


def setup_layers():
    """The packages of each layer of scripts/setup.sh, from its arrays and
    the case that makes each layer of them."""
    with open(os.path.join(ROOT, SETUP), encoding="utf-8") as f:
        text = f.read()
    arrays = {name: set(re.sub(r"#.*", "", body).split())
              for name, body in re.findall(r"^([A-Z_]+)=\((.*?)\)", text, re.M | re.S)}
    layers = {}
    for layer, body in re.findall(r"^\s*([a-z][\w-]*)\)\s*PACKAGES=\((.*?)\)\s*;;", text, re.M):
        layers[layer] = set().union(*(arrays.get(name, set()) for name in re.findall(r"\$\{(\w+)\[@\]\}", body)))
    if not layers or any(layer not in layers for layer in BY_HAND):
        sys.exit(f"installed_programs_check: the layers of {SETUP} are not where it looks for them")
    return layers


def depends(packages):
    """`packages` and what the installed ones of them depend on, two steps
    down (nothing for a package not installed here)."""
    names, step = set(packages), set(packages)
    for _ in range(2):
        if not step:
            break
        shown = subprocess.run(["dpkg-query", "-W", "-f=${Depends}, ${Pre-Depends}\n"] + sorted(step),
                               capture_output=True, text=True).stdout
        step = set(re.findall(r"(?:^|[,|]\s*)([a-z0-9][a-z0-9.+-]+)", shown, re.M)) - names
        names |= step
    return names


@functools.lru_cache(maxsize=None)
def brought(package):
    """`package` and what it brings, where it is installed."""
    return depends({package})


def named_packages():
    """The packages named for the scripts run by hand (each by-hand layer,
    with the layers it is made of) and for all the others (every other
    layer, and every word of the other installers' package lists)."""
    layers = setup_layers()
    by_hand = {layer: layers[layer] for layer in BY_HAND}
    tests = set().union(*(packages for layer, packages in layers.items() if layer not in BY_HAND))
    for rel in INSTALLERS:
        path = os.path.join(ROOT, rel)
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                tests.update(re.findall(r"[a-z0-9][a-z0-9.+-]+", f.read()))
    return tests, by_hand


def packages_of(programs):
    """Each program's path in the system's own folders (a program of
    /usr/local or a home folder is no package's) and its package, "" where
    no package holds it; one dpkg -S for them all. A program taken as
    absent (--as-absent) is not looked for."""
    paths, candidates = {}, {}
    for program in programs:
        path = None if program in ABSENT else shutil.which(program, path="/usr/sbin:/usr/bin:/sbin:/bin")
        if path is None:
            continue
        paths[program] = path
        # /bin is /usr/bin on a merged system: dpkg knows one of the two.
        names = {path, os.path.realpath(path)}
        for p in list(names):
            names.add(p[4:] if p.startswith("/usr/") else "/usr" + p)
        candidates[program] = names
    owner = {}
    every = sorted(set().union(*candidates.values())) if candidates else []
    shown = subprocess.run(["dpkg", "-S"] + every, capture_output=True, text=True).stdout if every else ""
    for line in shown.splitlines():
        if line.startswith("diversion ") or ": " not in line:
            continue
        packages, path = line.split(": ", 1)
        owner[path] = packages.split(",")[0].split(":")[0].strip()
    found = {}
    for program, path in paths.items():
        found[program] = (path, next((owner[p] for p in sorted(candidates[program]) if p in owner), ""))
    return found


def verdict(program, where, named, found):
    """Why `program`, called by `where`, is not installed by a set-up that
    names the packages `named`; None when it is. `found` is its (path,
    package) here, None where it is not installed. The names decide first,
    so that the answer is the same without it; where it is installed, its
    package must be the one named or come with it."""
    if found is not None and found[1] in EVERYWHERE:
        return None
    package = COMMANDS.get(program, program)
    if package not in named:
        here = f" ({found[0]}, from the package {found[1] or 'of none'})" if found else " (not installed here)"
        what = f"the package {package}" if program in COMMANDS else "a package of that name (nor COMMANDS another)"
        return f"{where} calls {program}{here}, and no set-up for it names {what}"
    if found is None:
        return None
    path, owner = found
    if owner == "":
        return f"{where} calls {program} ({path}), which no Debian package holds"
    if owner not in brought(package):
        return f"{where} calls {program}, from the package {owner} here, which {package} does not bring"
    return None


def main():
    tests, by_hand = named_packages()
    own = set()
    for folder in CALLERS:
        path = os.path.join(ROOT, folder)
        if os.path.isdir(path):
            own.update(os.listdir(path))
    layer_of = {script: layer for layer, scripts in BY_HAND.items() for script in scripts}
    failures, seen, functions = [], {}, set()
    for script in script_files():
        rel = os.path.relpath(script, ROOT)
        with open(script, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if script.endswith(".py"):
            words = python_commands(text)
        else:
            words, defined = commands_of(text)
            functions.update(defined)
        for word in words:
            word = word.strip("\"'")
            # $VAR, paths, options, globs and numbers are no program's names.
            if word in SHELL_WORDS or not re.match(r"^[A-Za-z][\w.+-]*$", word):
                continue
            seen.setdefault((layer_of.get(rel, ""), word), rel)
    wanted = sorted((layer, w) for layer, w in seen
                    if not (w in own or w in functions or w in OPTIONAL or w.startswith("kestrova")))
    found = packages_of({w for _, w in wanted})
    for layer, word in wanted:
        why = verdict(word, seen[(layer, word)], by_hand[layer] if layer else tests, found.get(word))
        if why:
            failures.append(why)
    for line in failures:
        print("FAIL: " + line, file=sys.stderr)
    if failures:
        print(f"{len(failures)} programs the scripts call are not installed by the set-up", file=sys.stderr)
        return 1
    absent = f" ({', '.join(sorted(ABSENT))} taken as not installed)" if ABSENT else ""
    print(f"all {len(seen)} programs the scripts call are installed by the set-up{absent}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
