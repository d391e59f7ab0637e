#!/usr/bin/env python3
"""Every program the tests, benchmarks and scripts call is installed by a
set-up of the project's own: each command word of their shell scripts is
looked up (command -v, then dpkg -S for its package), and the package must
be named in a script that installs packages, or be one of the few that every
Debian system has. A program found nowhere fails too: on this machine
nothing installed it, so on a new one nothing will.

Usage: installed_programs_check.py [ROOT]
"""
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))

# The scripts whose commands are checked.
CALLERS = ["scripts", "tests", "tests/support", "tests/support/windows", "bench", "fuzz", "packaging"]
# The scripts that install packages; every word of their package lists counts.
INSTALLERS = ["scripts/setup.sh", "scripts/package.sh", "scripts/cross-test.sh", "scripts/windows.sh",
              "debian/control"]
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
            if name.endswith(".sh") or ("bash" in head and head.startswith("#!")):
                yield full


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


def named_packages():
    """The packages the installers name, and what those depend on, two
    steps down (imagemagick brings its convert, wine its wineserver)."""
    names = set()
    for rel in INSTALLERS:
        path = os.path.join(ROOT, rel)
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as f:
                names.update(re.findall(r"[a-z0-9][a-z0-9.+-]+", f.read()))
    step = set(names)
    for _ in range(2):
        shown = subprocess.run(["dpkg-query", "-W", "-f=${Depends}, ${Pre-Depends}\n"] + sorted(step),
                               capture_output=True, text=True).stdout
        step = set(re.findall(r"(?:^|[,|]\s*)([a-z0-9][a-z0-9.+-]+)", shown, re.M)) - names
        names |= step
    return names


def packages_of(programs):
    """Each program's path in the system's own folders (a program of
    /usr/local or a home folder is no package's) and its package, "" where
    no package holds it; one dpkg -S for them all."""
    paths, candidates = {}, {}
    for program in programs:
        path = shutil.which(program, path="/usr/sbin:/usr/bin:/sbin:/bin")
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


def main():
    named = named_packages()
    own = set()
    for folder in CALLERS:
        path = os.path.join(ROOT, folder)
        if os.path.isdir(path):
            own.update(os.listdir(path))
    failures, seen, functions = [], {}, set()
    for script in script_files():
        with open(script, encoding="utf-8", errors="replace") as f:
            words, defined = commands_of(f.read())
        functions.update(defined)
        for word in words:
            word = word.strip("\"'")
            # $VAR, paths, options, globs and numbers are no program's names.
            if word in SHELL_WORDS or not re.match(r"^[A-Za-z][\w.+-]*$", word):
                continue
            seen.setdefault(word, os.path.relpath(script, ROOT))
    wanted = sorted(w for w in seen
                    if not (w in own or w in functions or w in OPTIONAL or w.startswith("kestrova")))
    found = packages_of(wanted)
    for word in wanted:
        where = seen[word]
        path, package = found.get(word, (None, None))
        if path is None:
            failures.append(f"{where} calls {word}, which no set-up installs (it is not installed here)")
        elif package == "":
            failures.append(f"{where} calls {word} ({path}), which no Debian package holds")
        elif package not in named and package not in EVERYWHERE:
            failures.append(f"{where} calls {word}, from the package {package}, which no set-up script names")
    for line in failures:
        print("FAIL: " + line, file=sys.stderr)
    if failures:
        print(f"{len(failures)} programs the scripts call are not installed by the set-up", file=sys.stderr)
        return 1
    print(f"all {len(seen)} programs the scripts call are installed by the set-up")
    return 0


if __name__ == "__main__":
    sys.exit(main())
