#!/usr/bin/python3
"""Writes one ninja file for the test command's builds, so that a single
ninja run builds them all with one pool of jobs.

    ci_ninja.py [--costs FILE] [--longest-first-from MARK] TOP LOGS SINCE EPOCH STEP... -- TREE...
    ci_ninja.py --costs-of NINJA_LOG > FILE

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
Within the last step, which ends the builds (and within each step from
the one of MARK on, when given), the statements go in the order of the
longest chain of work that each one starts (its own time and that of the
longest chain after it), as far as FILE tells the times:
"SECONDS OUTPUT" lines, an output's path as under TOP, made from a run's
ninja log with --costs-of. An output FILE does not know counts as long as
the middle of the known objects, or nothing if it is no object. So its
longest compiles start first, and the builds do not end on them while
the other processors wait. (The earlier steps keep their order: with
their longest compiles side by side, each compile took longer.)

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


def read_costs(path):
    costs = {}
    if path is None:
        return costs
    with open(path) as f:
        for n, line in enumerate(f, 1):
            parts = line.split()
            if not parts:
                continue
            try:
                seconds = float(parts[0])
            except ValueError:
                seconds = -1
            if len(parts) != 2 or not seconds >= 0:
                raise SystemExit("%s:%d: not \"SECONDS OUTPUT\": %s" % (path, n, line.strip()[:200]))
            costs[parts[1]] = seconds
    return costs


def costs_of(log):
    """The time of each output in a ninja log (its last entry), longest first."""
    times = {}
    top = os.path.dirname(os.path.abspath(log)) + "/"
    with open(log) as f:
        head = f.readline()
        if not head.startswith("# ninja log v"):
            raise SystemExit("%s is no ninja log" % log)
        for line in f:
            parts = line.rstrip("\n").split("\t")
            if len(parts) != 5 or not parts[0].isdigit() or not parts[1].isdigit():
                continue
            # outputs named by their full paths are kept under TOP's name
            path = parts[3]
            if path.startswith(top):
                path = path[len(top):]
            if not path.startswith("/"):
                times[path] = (int(parts[1]) - int(parts[0])) / 1000.0
    for path, seconds in sorted(times.items(), key=lambda item: (-item[1], item[0])):
        print("%.1f %s" % (seconds, path))


def chains(top, builds, made_by, costs):
    """For each statement, its time and that of the longest chain of
    statements that wait for it."""
    top = os.path.abspath(top) + "/"
    known = sorted(c for o, c in costs.items() if o.endswith(".o"))
    middle = known[len(known) // 2] if known else 0.0

    def cost(outs):
        for o in outs:
            o = o[len(top):] if o.startswith(top) else o
            if o in costs:
                return costs[o]
        return middle if any(o.endswith(".o") for o in outs) else 0.0

    after = [[] for _ in builds]
    for n, (_, _, ins) in enumerate(builds):
        for i in ins:
            if i in made_by and made_by[i] != n:
                after[made_by[i]].append(n)
    chain = [None] * len(builds)
    for start in range(len(builds)):
        if chain[start] is not None:
            continue
        # depth first, each statement once its followers are done
        stack = [(start, iter(after[start]))]
        open_ = {start}
        while stack:
            n, rest = stack[-1]
            m = next(rest, None)
            if m is None:
                stack.pop()
                open_.discard(n)
                chain[n] = cost(builds[n][1]) + max((chain[k] for k in after[n]), default=0.0)
            elif chain[m] is None:
                if m in open_:
                    raise SystemExit("build statements wait for each other: %s" % builds[m][1][0])
                open_.add(m)
                stack.append((m, iter(after[m])))
    return chain


def copy_tree(top, tree, steps, made, costs, longest_first):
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
    chain = chains(top, builds, made_by, costs)
    order = sorted(range(len(builds)), key=lambda n: (rank[n], -chain[n] if rank[n] >= longest_first else 0, n))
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
    if args[:1] == ["--costs-of"] and len(args) == 2:
        costs_of(args[1])
        return
    costs_path = None
    if args[:1] == ["--costs"] and len(args) > 1:
        costs_path = args[1]
        args = args[2:]
    costs = read_costs(costs_path)
    longest_from = None
    if args[:1] == ["--longest-first-from"] and len(args) > 1:
        longest_from = args[1]
        args = args[2:]
    if "--" not in args or args.index("--") < 4:
        raise SystemExit(__doc__)
    split = args.index("--")
    top, logs, since, epoch = args[:4]
    logs = os.path.abspath(logs)
    steps = []
    for step in args[4:split]:
        mark, rest = step.split("=", 1)
        targets, what = rest.split("|", 1)
        steps.append((mark, targets.split(","), what))
    trees = args[split + 1:]
    marks = [s[0] for s in steps]
    if longest_from is not None and longest_from not in marks:
        raise SystemExit("--longest-first-from %s: no such step" % longest_from)
    longest_first = marks.index(longest_from) if longest_from is not None else len(steps) - 1
    made = {}
    for tree in trees:
        copy_tree(top, tree, [[t for t in s[1] if t.startswith(tree + "/")] for s in steps], made, costs,
                  longest_first)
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
