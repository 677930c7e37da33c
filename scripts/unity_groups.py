#!/usr/bin/python3
"""Sorts each target's sources into the batches of a unity build.

    unity_groups.py LIST BATCH

LIST holds one source a line: target, tab, file. A batch holds at most BATCH
sources of one target, in their order, and never two sources that declare
the same name at namespace level in the source file itself: a name of an
anonymous namespace or a file-level static, a constant, a class, an alias
or a helper function, which in one file of a batch would clash with the
other's, or worse, quietly stand in for it. Names count with the namespace
they are declared in: the same name in two namespaces meets only where one
namespace is within the other and the source of the outer one has code in
the inner one (or where a using-directive opens one). A source that defines macros,
or that cannot be read, is left out of the batches (it is compiled on its
own). Prints "target<TAB>file<TAB>batch" for the sources put in a batch of
two or more.
"""
import os
import re
import sys

_CAPS = re.compile(r"[A-Z][A-Z0-9_]*$")
_IDENT = re.compile(r"[A-Za-z_]\w*")
_BRACE = re.compile(r"[{}]")
_QUALIFIER = re.compile(r"(?<![\w:])(\w+)\s*::")
_MARK = re.compile(r"[{};()]")
_RAW = re.compile(r'(?:u8|u|U|L)?R"([^(\s]{0,16})\(')
# Text with nothing to strip in it.
_PLAIN = re.compile(r"[^\n\"'/#RuUL]+")


def strip(text):
    """The text without comments, string and character literals, or
    preprocessor lines; whether it defines a macro; the files it includes
    with quotes."""
    out = []
    macros = False
    includes = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            j = i
            # a directive, with its continued lines
            while j < n:
                k = text.find("\n", j)
                if k < 0:
                    k = n
                if k > 0 and text[k - 1] == "\\":
                    j = k + 1
                    continue
                break
            directive = text[i:k]
            if re.match(r"#\s*define\b", directive):
                macros = True
            included = re.match(r'#\s*include\s*"([^"]+)"', directive)
            if included:
                includes.append(included.group(1))
            out.append("\n")
            i = k + 1
            line_start = True
            continue
        line_start = False
        if text.startswith("//", i):
            k = text.find("\n", i)
            i = n if k < 0 else k
            continue
        if text.startswith("/*", i):
            k = text.find("*/", i + 2)
            i = n if k < 0 else k + 2
            out.append(" ")
            continue
        plain = _PLAIN.match(text, i)
        if plain:
            out.append(plain.group(0))
            i = plain.end()
            continue
        m = _RAW.match(text, i) if c in "RuUL" else None
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + m.group(1) + '"', m.end())
            i = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""')
            continue
        if c in "\"'":
            # a digit separator is no character literal
            if c == "'" and i > 0 and text[i - 1].isalnum():
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append('""')
            continue
        if c == "\n":
            line_start = True
        out.append(c)
        i += 1
    return "".join(out), macros, includes


def declared(head):
    """The name a namespace-level declaration or definition introduces and
    what it stands for: for a using-declaration or an alias, the name it
    brings in (two of the same do not clash), else None (a declaration of
    its own). None for a macro's use, a qualified name, an operator or a
    directive."""
    got = declared_name(head)
    if got is None or isinstance(got, tuple):
        return got
    return (got, None)


def declared_name(head):
    head = head.strip()
    if not head:
        return None
    # template heads and attributes
    while True:
        if head.startswith("template"):
            depth, j = 0, len("template")
            while j < len(head):
                if head[j] == "<":
                    depth += 1
                elif head[j] == ">":
                    depth -= 1
                    if depth == 0:
                        j += 1
                        break
                j += 1
            head = head[j:].strip()
            continue
        if head.startswith("[["):
            k = head.find("]]")
            head = head[k + 2:].strip() if k >= 0 else ""
            continue
        break
    first = _IDENT.match(head)
    if not first:
        return None
    word = first.group(0)
    if word == "namespace":
        # an alias: two of the same do not clash
        m = re.match(r"namespace\s+(\w+)\s*=(.*)$", head, re.S)
        return (m.group(1), "namespace=" + re.sub(r"\s+", "", m.group(2)).lstrip(":")) if m else None
    if word in ("static_assert", "extern", "friend", "asm"):
        return None
    if word == "using":
        rest = head[len("using"):].strip()
        if rest.startswith("namespace"):
            # The namespaces a using-directive opens stay open for the rest
            # of a batch, where their names can make another file's
            # ambiguous: sources that open different ones are kept apart.
            target = re.sub(r"\s+", "", rest[len("namespace"):]).lstrip(":")
            if re.fullmatch(r"std(::\w+)?::(\w+_)?literals", target) or target == "std::literals":
                return None
            return (" using namespace", target)
        m = re.match(r"(\w+)\s*=(.*)$", rest, re.S)
        if m:
            return (m.group(1), "=" + re.sub(r"\s+", "", m.group(2)).lstrip(":"))
        m = re.search(r"(\w+)\s*$", rest)
        return (m.group(1), re.sub(r"\s+", "", rest).lstrip(":")) if m else None
    if word == "typedef":
        m = re.search(r"(\w+)\s*(\[[^]]*\])?\s*$", head)
        return m.group(1) if m else None
    if _CAPS.match(word) and head[len(word):].lstrip().startswith("("):
        return None  # a macro: TEST(...), INSTANTIATE_...(...)
    m = re.match(r"(?:(?:struct|class|union|enum)\s+)+(?:class\s+|struct\s+)?(?:alignas\([^)]*\)\s*)?(\w+)", head)
    if m and not re.match(r"(struct|class|union|enum)\s+\w+\s+\w", head[: m.end() + 1] + " "):
        after = head[m.end():].lstrip()
        if not after or after[0] in ":{;" and not after.startswith("::"):
            return m.group(1)
    # the first '=' or '(' outside template brackets ends the declarator
    depth = 0
    for j, ch in enumerate(head):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth = max(0, depth - 1)
        elif depth == 0 and ch in "=(":
            if ch == "=" and j + 1 < len(head) and head[j + 1] == "=":
                continue
            return name_before(head, j)
    return name_before(head, len(head))


def name_before(head, end):
    m = re.search(r"((?:::)?)\s*(~?\w+)\s*(\[[^]]*\])?\s*$", head[:end])
    if not m or m.group(1):
        return None  # qualified: it defines what a header declares
    name = m.group(2)
    if name.startswith("~") or name in ("operator", "const", "noexcept", "override", "final", "default", "delete"):
        return None
    if re.search(r"\boperator\b", head[:end]):
        return None
    if re.search(r"::\s*$", head[: m.start(2)]):
        return None
    return name


_HEADERS = {}  # a quoted include's path -> the header, from the source tree
_OPENS = {}  # header -> the nested namespaces it and its headers open


def index_headers(root):
    """Where each header of the tree is found from a folder that is put on
    the include path (include/, src/, tests/) or from the tree's root."""
    skip = {"build", ".deps", ".git", "node_modules"}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d not in skip and not d.startswith("build")]
        for name in files:
            if not name.endswith((".hpp", ".h")):
                continue
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, root).split(os.sep)
            _HEADERS.setdefault("/".join(rel), full)
            for i, part in enumerate(rel[:-1]):
                if part in ("include", "src", "tests"):
                    _HEADERS.setdefault("/".join(rel[i + 1:]), full)


def resolve(include, folder):
    near = os.path.normpath(os.path.join(folder, include))
    if os.path.isfile(near):
        return near
    return _HEADERS.get(include)


def header_opens(header):
    """The nested namespaces a header opens, with those of the headers it
    includes."""
    if header is None:
        return set()
    if header in _OPENS:
        return _OPENS[header]
    _OPENS[header] = set()  # a header that includes itself
    try:
        with open(header, encoding="utf-8", errors="replace") as f:
            text, _, includes = strip(f.read())
    except OSError:
        return set()
    opened = set()
    path = []
    depths = []
    for m in re.finditer(r"\bnamespace\s+([\w:]+)\s*\{|[{}]", text):
        if m.group(0) == "{":
            depths.append(0)
        elif m.group(0) == "}":
            if depths:
                depth = depths.pop()
                if depth:
                    path = path[:-depth]
        else:
            parts = [p for p in m.group(1).split("::") if p]
            depths.append(len(parts))
            path = path + parts
            if len(path) > 1:
                opened.add("::".join(path))
    for inner in includes:
        opened |= header_opens(resolve(inner, os.path.dirname(header)))
    _OPENS[header] = opened
    return opened


def names(path):
    """The names a source declares at namespace level, or None when it
    is to be compiled on its own."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            text, macros, includes = strip(f.read())
    except OSError:
        return None
    if macros:
        return None
    found = {}
    stack = []  # "ns" for a namespace (or extern "C"), "block" otherwise
    ns_stack = []  # for each namespace of the stack: how many names it adds to ns_path
    ns_path = []
    nested = set()
    within = set()  # the named namespaces the file's own text opens
    head = []
    parens = 0
    i, n = 0, len(text)
    while i < n:
        if stack and stack[-1] == "block":
            # skip to the end of the block
            depth = 0
            while True:
                m = _BRACE.search(text, i)
                if not m:
                    i = n
                    break
                i = m.end()
                if m.group(0) == "{":
                    depth += 1
                elif depth == 0:
                    stack.pop()
                    break
                else:
                    depth -= 1
            continue
        m = _MARK.search(text, i)
        if not m:
            break
        head.append(text[i:m.start()])
        i = m.start()
        c = text[i]
        if c == "(":
            parens += 1
        elif c == ")":
            parens = max(0, parens - 1)
        if parens == 0 and c in "{;}":
            statement = "".join(head)
            head = []
            if c == "{":
                s = statement.strip()
                opened = re.fullmatch(r"(?:inline\s+)?namespace(?:\s+([\w:]+))?", s)
                if opened or re.fullmatch(r'extern\s*""', s):
                    if opened and opened.group(1):
                        parts = [p for p in opened.group(1).split("::") if p]
                        inner = ns_path + parts
                        ns_stack.append(len(parts))
                        ns_path = inner
                        for k in range(1, len(inner) + 1):
                            within.add("::".join(inner[:k]))
                        if len(inner) > 1:
                            nested.add("::".join(inner))
                    else:
                        ns_stack.append(0)
                    stack.append("ns")
                else:
                    add(found, in_namespace(declared(statement), ns_path))
                    stack.append("block")
            elif c == ";":
                add(found, in_namespace(declared(statement), ns_path))
            elif c == "}":
                if stack:
                    stack.pop()
                    if ns_stack:
                        depth = ns_stack.pop()
                        if depth:
                            ns_path = ns_path[:-depth]
            i += 1
            continue
        head.append(c)
        i += 1
    # A nested namespace the file opens (a::b::cameras) is found by a name
    # of its own (cameras) from within its parents, where another file of
    # the batch may mean another one by `cameras::`. Kept as two marks: the
    # namespaces opened, and the leading qualifiers used.
    # The headers it includes count as well: a batch-mate that includes a
    # header opening routes::cameras makes `cameras::` mean that one here.
    for header in includes:
        nested |= header_opens(resolve(header, os.path.dirname(path)))
    found[" opens"] = frozenset(nested)
    found[" within"] = frozenset(within)
    found[" qualifies"] = frozenset(m.group(1) for m in _QUALIFIER.finditer(text))
    return found


def in_namespace(got, path):
    """A declared name keyed by the namespace it is declared in ("a::b",
    "" for the global one; an anonymous namespace's names belong to the
    namespace around it) and its own name."""
    if got is None or got[0] == " using namespace":
        return got
    return (("::".join(path), got[0]), got[1])


def add(found, got):
    if got is None:
        return
    name, stands_for = got
    if name == " using namespace":
        # the set of namespaces opened
        found[name] = tuple(sorted(set(found.get(name, ())) | {stands_for}))
        return
    if name in found and found[name] != stands_for:
        stands_for = None
    found[name] = stands_for


_MARKS = (" opens", " within", " qualifies")


def _by_name(found):
    """The declared names of a source (or a batch): name -> [(namespace,
    what it stands for)]."""
    out = {}
    for key, stands_for in found.items():
        if isinstance(key, tuple):
            out.setdefault(key[1], []).append((key[0], stands_for))
    return out


def _hidden(outer, inner, user):
    """Whether a name declared in namespace `inner` hides the one `user`
    declares in `outer`, a namespace around it, in code of user's own
    within `inner`."""
    return (outer == "" or inner.startswith(outer + "::")) and inner in user.get(" within", ())


def clash(a, b):
    """Whether two sources' names clash: a name both declare in one
    namespace, unless both bring in the same thing, or in two namespaces
    one within the other where the outer one's source has code in the
    inner one (there the inner name would stand in for its own); or a
    nested namespace one opens whose own name the other uses as a
    qualifier, without opening it itself, from code in the namespace
    around it (a::b::cameras is found by `cameras::` only from a::b and the
    namespaces within it). Two sources with using-directives clash unless
    they open the same namespaces, and with one in either source, names of
    any two namespaces meet."""
    if " using namespace" in a and " using namespace" in b and a[" using namespace"] != b[" using namespace"]:
        return True
    directives = " using namespace" in a or " using namespace" in b
    a_names, b_names = _by_name(a), _by_name(b)
    for name in a_names.keys() & b_names.keys():
        for a_ns, a_for in a_names[name]:
            for b_ns, b_for in b_names[name]:
                if a_ns == b_ns:
                    if a_for is None or a_for != b_for:
                        return True
                elif directives or _hidden(a_ns, b_ns, a) or _hidden(b_ns, a_ns, b):
                    return True
    for x, y in ((a, b), (b, a)):
        for path in x.get(" opens", ()) - y.get(" opens", frozenset()):
            parent, own = path.rsplit("::", 1)
            if own in y.get(" qualifies", ()) and (directives or parent in y.get(" within", ())):
                return True
    return False


def main():
    list_file, batch = sys.argv[1], int(sys.argv[2])
    targets = {}
    with open(list_file) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            target, source = line.split("\t", 1)
            targets.setdefault(target, []).append(source)
    index_headers(os.path.realpath(os.path.join(os.path.dirname(__file__), "..")))
    cache = {}
    for target, sources in targets.items():
        batches = []  # [names of its sources, [sources]]
        for source in sources:
            if source not in cache:
                cache[source] = names(source)
            own = cache[source]
            if own is None:
                continue
            for b in batches:
                if len(b[1]) < batch and not clash(b[0], own):
                    for name, stands_for in own.items():
                        if name in _MARKS:
                            b[0][name] = b[0].get(name, frozenset()) | stands_for
                        elif name == " using namespace":
                            b[0][name] = stands_for
                        else:
                            add(b[0], (name, stands_for))
                    b[1].append(source)
                    break
            else:
                batches.append([dict(own), [source]])
        for number, (_, members) in enumerate(batches):
            if len(members) < 2:
                continue
            for source in members:
                print("%s\t%s\t%d" % (target, source, number))


if __name__ == "__main__":
    main()
