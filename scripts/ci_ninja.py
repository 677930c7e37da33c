#!/usr/bin/python3
"""Writes one ninja file for the test command's builds, so that a single
ninja run builds them all with one pool of jobs.

    ci_ninja.py TOP LOGS SINCE EPOCH STEP... -- TREE...

TOP is the folder above the build folders (build/); each TREE is a build
folder's name under it, configured with CMAKE_NINJA_OUTPUT_PATH_PREFIX set
to that name. A STEP is "MARK=TARGET,TARGET,...|WHAT": when its targets are
built, the file LOGS/mark.MARK is made and a line "SINCE END 0 built: WHAT"
is added to the file LOGS/times (END in seconds since EPOCH).

ninja starts, of the jobs that are ready, the one declared first. Each
build folder's ninja file is copied to TREE/ci.ninja with its statements in
the order of the steps: first what the first step's targets need, then
what the second's need, and so on; then the folder's other statements. The
folders follow each other in the order given. So a job of a later step
runs only on a processor that the earlier steps cannot use at that moment
(while they wait for their last compiles, say) and the steps end in turn.

Writes TOP/ci.ninja, whose targets are the marks.
"""
import os
import re
import sys


def statements(text):
    """The top-level statements of a ninja file, each with its indented
    lines, continued lines joined."""
    lines = text.split("\n")
    out = []
    i = 0
    while i < len(lines):
        line = lines[i]
        # a line that ends in an odd number of '$' goes on with the next
        while (len(line) - len(line.rstrip("$"))) % 2 == 1 and i + 1 < len(lines):
            i += 1
            line = line[:-1] + lines[i].lstrip(" ")
        i += 1
        if line.startswith((" ", "\t")) and out:
            out[-1].append(line)
        else:
            out.append([line])
    return out


_TOKEN = re.compile(r"(?:\$.|[^$ :|])+|\|\||\|@|\||:")


def paths(line, variables):
    """A build line's outputs, rule and inputs (all kinds), with top-level
    variables in the paths expanded."""
    tokens = _TOKEN.findall(line[len("build "):])
    if ":" not in tokens:
        raise SystemExit("no ':' in " + line[:200])
    colon = tokens.index(":")
    outs = [t for t in tokens[:colon] if t != "|"]
    rest = tokens[colon + 1:]
    rule = rest[0] if rest else ""
    ins = [t for t in rest[1:] if t not in ("|", "||", "|@")]
    return [expand(t, variables) for t in outs], rule, [expand(t, variables) for t in ins]


def expand(token, variables):
    def one(m):
        name = m.group(1) or m.group(2)
        if name is None:
            return m.group(0)[1:]
        return variables.get(name, "")
    return re.sub(r"\$\{(\w+)\}|\$(\w+)|\$.", one, token)


def copy_tree(top, tree, steps, made):
    """Writes TREE/ci.ninja. MADE holds the first line of the statement
    that makes each output of the folders copied before; it gets this
    folder's. A phony statement that one of those has already made the
    same way is left out (ninja takes no output made twice)."""
    path = os.path.join(top, tree, "build.ninja")
    with open(path) as f:
        blocks = statements(f.read())
    prefix = tree + "/"
    head, builds = [], []
    variables = {}
    for block in blocks:
        first = block[0]
        if first.startswith("build "):
            # CMake leaves these phony names without the folder's prefix;
            # the three folders have the same targets.
            block = [re.sub(r"(?<![\w/$])cmake_object_order_depends_target_", prefix + "cmake_object_order_depends_target_", l)
                     for l in block]
            outs, rule, ins = paths(block[0], variables)
            # CMake's re-run of itself: the test command has just run it,
            # and its inputs (CMake's own files) are the same in each folder.
            if rule == "RERUN_CMAKE" or (rule == "phony" and prefix + "CMakeCache.txt" in outs):
                continue
            if any(o in made for o in outs):
                if rule == "phony" and all(made.get(o) == block[0] for o in outs):
                    continue
                raise SystemExit("%s: %s is made in another build folder too" % (path, outs[0]))
            builds.append((block, outs, ins))
        elif first.startswith("default "):
            continue
        else:
            m = re.match(r"(\w+)\s*=\s*(.*)$", first)
            if m:
                if m.group(1) in variables and variables[m.group(1)] != m.group(2):
                    raise SystemExit("%s sets %s twice" % (path, m.group(1)))
                variables[m.group(1)] = m.group(2)
            head.append(block)
    made_by = {}
    for n, (_, outs, _) in enumerate(builds):
        for o in outs:
            made_by[o] = n
    rank = [len(steps)] * len(builds)
    for level, targets in enumerate(steps):
        todo = [made_by[t] for t in targets if t in made_by]
        while todo:
            n = todo.pop()
            if rank[n] <= level:
                continue
            rank[n] = level
            todo.extend(made_by[i] for i in builds[n][2] if i in made_by)
    order = sorted(range(len(builds)), key=lambda n: (rank[n], n))
    with open(os.path.join(top, tree, "ci.ninja"), "w") as f:
        for block in head:
            f.write("\n".join(block) + "\n")
        for n in order:
            f.write("\n".join(builds[n][0]) + "\n")
    for block, outs, _ in builds:
        for o in outs:
            made[o] = block[0]


def main():
    args = sys.argv[1:]
    split = args.index("--")
    top, logs, since, epoch = args[:4]
    logs = os.path.abspath(logs)
    steps = []
    for step in args[4:split]:
        mark, rest = step.split("=", 1)
        targets, what = rest.split("|", 1)
        steps.append((mark, targets.split(","), what))
    trees = args[split + 1:]
    made = {}
    for tree in trees:
        copy_tree(top, tree, [[t for t in s[1] if t.startswith(tree + "/")] for s in steps], made)
    with open(os.path.join(top, "ci.ninja"), "w") as f:
        f.write("ninja_required_version = 1.8\n\n")
        f.write("rule ci_mark\n")
        f.write("  command = touch $out && echo \"%s $$(( $$(date +%%s) - %s )) 0 built: $what\" >> %s\n"
                % (since, epoch, os.path.join(logs, "times")))
        f.write("  description = built: $what\n\n")
        # Declared first, so that each runs as soon as its targets are built.
        for mark, targets, what in steps:
            f.write("build %s/mark.%s: ci_mark %s\n  what = %s\n" % (logs, mark, " ".join(targets), what))
        f.write("\n")
        for tree in trees:
            f.write("subninja %s/ci.ninja\n" % tree)
        f.write("\ndefault %s\n" % " ".join("%s/mark.%s" % (logs, s[0]) for s in steps))


if __name__ == "__main__":
    main()
