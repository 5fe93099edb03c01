#!/usr/bin/env python3
"""Writes the static entry tables of the script API packages from their
manifests, and the authors' reference docs/ScriptAPI.md.

Each package keeps its function and constant entries as checked-in data,
Sources/EngineCore/HighLevel/AI/API/Manifests/<package>.api; this tool turns
each manifest into Generated/AIScriptAPI_<Class>Table.inc beside it, which the
package's source includes after its bindings. The reference lists every
package's entries and, from handlers.txt beside this tool (checked against
the engine's sources), the handlers a script may define. The labels of
arguments and results, and the handlers' arguments, are held to what the
bindings read and return and what the engine sends (binding_labels.py). With --check it
writes nothing and fails when a generated file is missing or differs (make
test runs that).

Manifest lines (a line starting with '#' is a comment; blank lines are skipped):
    package <name> <Class>
    function <name> <Binding> | <returns> | <arguments> | <remark> | <flags> | <results>
    constant <name> <number or "text"> [<flags>]
    note <text>
    empty <name>
The texts after the binding may be left out from the right (empty texts,
flags 0). <results> is given only where the entry's returns text, which the
table keeps as it is, names other results than the binding gives: the
reference and the label check take it instead. Blanks around a text are dropped unless the text is written in
double quotes (" spaced " keeps its blanks); a name list (arguments, returns,
results) has no empty name between or after its commas. Entries keep the order
of the lines. An empty line holds the place of a function the table counts
but does not name: a nameless entry that is never registered; its name is
only kept in a comment and for the check that names do not repeat.
A note line tells authors, in the reference, what the function or constant
just above it means: units, ranges, the base of an index, what it answers
when there is nothing. Notes are for the reference only; the tables keep the
remark. Every function and constant the reference lists needs its note:
the generator refuses a manifest with one that has none.
"""

import os
import re
import sys

import binding_labels

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
API_DIR = os.path.join(ROOT, "Sources", "EngineCore", "HighLevel", "AI", "API")
IDENTIFIER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
# A binding may be a template instance ("Unary<Sin>").
BINDING = re.compile(r"^[A-Za-z_][A-Za-z0-9_:<>]*$")


class ManifestError(Exception):
    pass


def unquote(text):
    # A quoted text keeps its blanks; quotes inside texts stay refused below.
    if len(text) >= 2 and text[0] == '"' and text[-1] == '"' and '"' not in text[1:-1]:
        return text[1:-1]
    return text


def parse_function(words, rest, where):
    if len(words) != 3 or not IDENTIFIER.match(words[1]) or not BINDING.match(words[2]):
        raise ManifestError(f"{where}: expected 'function <name> <Binding> | ...'")
    fields = [unquote(field.strip()) for field in rest]
    if len(fields) > 5:
        raise ManifestError(f"{where}: too many fields")
    fields += [""] * (5 - len(fields))
    returns, arguments, remark, flags, results = fields
    for text in (returns, arguments, remark, results):
        if '"' in text or "\\" in text:
            raise ManifestError(f"{where}: quotes and backslashes are not allowed in texts")
    # The reference writes these as a signature: "hScene, " would read
    # "( hScene,  )".
    for what, text in (("arguments", arguments), ("returns", returns), ("results", results)):
        if text and any(not name.strip() for name in text.split(",")):
            raise ManifestError(f"{where}: the {what} text '{text}' has an empty name after a comma")
    return {"name": words[1], "binding": words[2], "returns": returns, "arguments": arguments,
            "remark": remark, "flags": parse_flags(flags or "0", where), "results": results or returns}


def parse_flags(text, where):
    try:
        value = int(text, 0)
    except ValueError:
        raise ManifestError(f"{where}: flags '{text}' is not an integer")
    if not 0 <= value <= 0xFFFFFFFF:
        raise ManifestError(f"{where}: flags out of range")
    return value


def float_literal(text, where):
    try:
        float(text)
    except ValueError:
        raise ManifestError(f"{where}: '{text}' is not a number")
    if not re.match(r"^[-+]?[0-9.]+([eE][-+]?[0-9]+)?$", text):
        raise ManifestError(f"{where}: write the number in decimal")
    return text + ("f" if ("." in text or "e" in text or "E" in text) else ".0f")


def parse_constant(line, where):
    match = re.match(r'^constant\s+(\S+)\s+("[^"\\]*"|\S+)(?:\s+(\S+))?\s*$', line)
    if not match or not IDENTIFIER.match(match.group(1)) or not match.group(1).startswith("k"):
        raise ManifestError(f"{where}: expected 'constant k<Name> <value> [<flags>]'")
    value = match.group(2)
    if value.startswith('"'):
        kind, literal = "ScriptAPIConstant::kKindText", value
    else:
        kind, literal = "ScriptAPIConstant::kKindNumber", float_literal(value, where)
    return {"name": match.group(1), "kind": kind, "value": literal,
            "flags": parse_flags(match.group(3) or "0", where)}


def content_lines(path):
    """(where, line) for each line of the file that is not blank or a comment."""
    with open(path, encoding="utf-8") as source:
        for number, raw in enumerate(source, 1):
            line = raw.strip()
            if line and not line.startswith("#"):
                yield f"{os.path.basename(path)}:{number}", line


def parse_manifest(path):
    package = None
    functions, constants = [], []
    above = None  # the entry a note line would belong to
    for where, line in content_lines(path):
        head = line.split("|")
        words = head[0].split()
        if words[0] != "note":
            above = None
        if words[0] == "package":
            if package or len(words) != 3 or not IDENTIFIER.match(words[2]):
                raise ManifestError(f"{where}: expected one 'package <name> <Class>'")
            package = {"name": words[1], "class": words[2]}
        elif words[0] == "about":
            text = line[len("about"):].strip()
            if not package or functions or constants or "about" in package or not text:
                raise ManifestError(f"{where}: an about line follows the package line, once")
            package["about"] = text
        elif words[0] == "function":
            functions.append(parse_function(words, head[1:], where))
            above = functions[-1]
        elif words[0] == "empty":
            if len(head) != 1 or len(words) != 2 or not IDENTIFIER.match(words[1]):
                raise ManifestError(f"{where}: expected 'empty <name>'")
            functions.append({"name": words[1], "empty": True})
        elif words[0] == "constant":
            constants.append(parse_constant(line, where))
            above = constants[-1]
        elif words[0] == "note":
            text = line[len("note"):].strip()
            if above is None or "note" in above or not text:
                raise ManifestError(f"{where}: a note follows its own function or constant line, once")
            above["note"] = text
        else:
            raise ManifestError(f"{where}: unknown line '{words[0]}'")
    if not package:
        raise ManifestError(f"{path}: no package line")
    if os.path.basename(path) != package["name"] + ".api":
        raise ManifestError(f"{path}: the file is named after the package")
    for kind, entries in (("function", functions), ("constant", constants)):
        silent = [entry["name"] for entry in entries if not entry.get("empty") and "note" not in entry]
        if silent:
            raise ManifestError(f"{path}: no note line under the {kind}s {', '.join(silent)}")
        names = [entry["name"] for entry in entries]
        repeated = sorted({name for name in names if names.count(name) > 1})
        if repeated:
            raise ManifestError(f"{path}: {kind} names repeat: {', '.join(repeated)}")
    return package, functions, constants


def generate(path):
    """The package's table file: its class, its text, and the parsed manifest."""
    package, functions, constants = parse_manifest(path)
    cls = "AIScriptAPI_" + package["class"]
    space = package["class"] + "Package"
    out = [f"// Generated by Tools/ScriptAPIGen/script_api_gen.py from Manifests/{package['name']}.api;",
           "// edit the manifest and run the generator rather than this file.",
           "", f"namespace {space} {{"]
    if functions:
        out.append("const ScriptAPIFunction kFunctions[] = {")
        for f in functions:
            if f.get("empty"):
                out.append(f'    {{nullptr, nullptr, "", "", "", 0}}, // {f["name"]}')
                continue
            out.append(f'    {{"{f["name"]}", {f["binding"]}, "{f["returns"]}", "{f["arguments"]}", '
                       f'"{f["remark"]}", {f["flags"]}}},')
        out.append("};")
    out.append(f"const uint32_t kFunctionCount = {len(functions)};")
    if constants:
        out.append("const ScriptAPIConstant kConstants[] = {")
        for c in constants:
            out.append(f'    {{"{c["name"]}", {c["kind"]}, {c["value"]}, {c["flags"]}}},')
        out.append("};")
    out.append(f"const uint32_t kConstantCount = {len(constants)};")
    out += [f"}} // namespace {space}", "",
            f"{cls}& {cls}::GetInstance()", "{", f"    static {cls} package;", "    return package;", "}", "",
            f"uint32_t {cls}::GetFunctionCount() const {{ return {space}::kFunctionCount; }}", "",
            f"uint32_t {cls}::GetConstantCount() const {{ return {space}::kConstantCount; }}", ""]
    for what, table, have in (("Function", "kFunctions", functions), ("Constant", "kConstants", constants)):
        if have:
            out += [f"const ScriptAPI{what}* {cls}::Get{what}At(uint32_t index) const", "{",
                    f"    return index < {space}::k{what}Count ? &{space}::{table}[index] : nullptr;", "}", ""]
        else:
            out += [f"const ScriptAPI{what}* {cls}::Get{what}At(uint32_t) const {{ return nullptr; }}", ""]
    return cls, "\n".join(out).rstrip("\n") + "\n", (package, functions, constants)


HANDLER_FILE = os.path.join(HERE, "handlers.txt")
REFERENCE = os.path.join(ROOT, "docs", "ScriptAPI.md")
ENGINE_DIR = os.path.join(ROOT, "Sources")
# Where the engine keeps its event names and the members it gives `this`.
EVENT_LIST = os.path.join("EngineCore", "HighLevel", "AI", "AIModel.cpp")
THIS_MEMBERS = os.path.join("EngineCore", "HighLevel", "Scripting", "AIScriptHostModels.cpp")


def parse_handlers(path):
    handlers, states, members = [], [], []
    shapes = {"handler": (handlers, 3), "state": (states, 2), "this": (members, 4)}
    for where, line in content_lines(path):
        fields = [field.strip() for field in line.split("|")]
        words = fields[0].split()
        if len(words) != 2 or words[0] not in shapes or len(fields) != shapes[words[0]][1]:
            raise ManifestError(f"{where}: expected 'handler <name> | <arguments> | <when>', "
                                "'state <suffix> | <when>' or 'this <name> | <results> | <arguments> | <what>'")
        if not IDENTIFIER.match(words[1]):
            raise ManifestError(f"{where}: '{words[1]}' is not a name")
        shapes[words[0]][0].append([words[1]] + fields[1:])
    return handlers, states, members


def engine_texts(engine):
    texts = {}
    for folder, _, names in os.walk(engine):
        for name in names:
            if name.endswith((".cpp", ".h")):
                path = os.path.join(folder, name)
                texts[os.path.relpath(path, engine)] = open(path, encoding="utf-8", errors="replace").read()
    return texts


def check_handlers(handlers, states, members, engine):
    """The handler file says what the engine does: its handlers are the
    engine's event names, each sent somewhere, and its state suffixes and
    `this` members are the script host's."""
    texts = engine_texts(engine)
    events = texts.get(EVENT_LIST, "")
    listed = re.search(r"kEngineEventNames\[\]\s*=\s*\{(.*?)\};", events, re.S)
    if not listed:
        raise ManifestError(f"no kEngineEventNames list in {EVENT_LIST}")
    engine_names = re.findall(r'"(\w+)"', listed.group(1))
    names = [h[0] for h in handlers]
    if names != engine_names:
        missing = [n for n in engine_names if n not in names]
        extra = [n for n in names if n not in engine_names]
        raise ManifestError("handlers differ from the engine's event names (in their order): "
                            f"missing {missing}, not the engine's {extra}")
    # Code, not comments in headers, and not the list itself.
    callers = [text for path, text in texts.items() if path.endswith(".cpp") and path != EVENT_LIST]
    for name in names + [s[0] for s in states]:
        if not any(f'"{name}"' in text for text in callers):
            raise ManifestError(f"the engine never calls '{name}'")
    _, wrong = binding_labels.check_handler_arguments(handlers, texts)
    if wrong:
        raise ManifestError("handlers differ from how the engine calls them:\n  " + "\n  ".join(wrong))
    given = re.findall(r'"(\w+)=function\(', texts.get(THIS_MEMBERS, ""))
    if sorted(given) != sorted(m[0] for m in members):
        raise ManifestError(f"`this` members differ from the script host's: {sorted(given)}")


def check_labels(packages, sources):
    """The manifests' argument and result labels say what each binding in
    the package sources beside them reads and returns."""
    texts = {}
    for name in sorted(os.listdir(sources)):
        if name.endswith((".cpp", ".h")):
            texts[name] = open(os.path.join(sources, name), encoding="utf-8", errors="replace").read()
    _, wrong = binding_labels.check_labels(packages, texts)
    if wrong:
        raise ManifestError("labels differ from what the bindings do:\n  " + "\n  ".join(wrong))


def cell(text):
    # Manifest texts hold no '|'; Markdown's own marks are shown as written.
    return re.sub(r"([\\`*_<>\[\]])", r"\\\1", text)


# A link within the reference, [words](#target): a note points at a rule
# said once (a package's introduction) instead of repeating it.
NOTE_LINK = r"\[[^\]`|*_<>\\\[]+\]\(#[A-Za-z0-9._-]+\)"


def note_cell(text):
    # Notes may mark code with backticks and link within the reference;
    # outside those, Markdown's marks are shown as written. A '|' would end
    # the table's cell anywhere.
    parts = re.split(r"(`[^`]*`|" + NOTE_LINK + ")", text)
    # re.split puts the marked parts at the odd places.
    return "".join(part if i % 2 else cell(part) for i, part in enumerate(parts)).replace("|", "\\|")


def link_targets(text):
    return re.findall(r"\]\(#([A-Za-z0-9._-]+)\)", text)


def check_links(doc):
    """Every link of the reference to a place within it finds that place:
    an anchor, or a heading as Markdown names it."""
    places = set(re.findall(r'<a id="([^"]+)"></a>', doc))
    for heading in re.findall(r"^#+ (.+)$", doc, re.M):
        places.add(re.sub(r"[^a-z0-9 _-]", "", heading.lower()).replace(" ", "-"))
    lost = sorted({target for target in link_targets(doc) if target not in places})
    if lost:
        raise ManifestError("the reference links to places it does not have: " + ", ".join(lost))


def joined(notes):
    # A note that ends its sentence is followed as a sentence is.
    text = ""
    for note in notes:
        text += (" " if text.endswith(".") else "; ") + note if text else note
    return text


def anchored(anchor, text):
    # A link target of its own, so that the guide can point at `sound.play`
    # itself (#sound.play) and not only at its package.
    return f'<a id="{anchor}"></a>{text}'


def signature(prefix, name, arguments):
    return f"`{prefix}{name} ( {arguments} )`" if arguments else f"`{prefix}{name} ( )`"


def reference(packages, handlers, states, members):
    out = ["# Script API reference", "",
           "<!-- Generated by Tools/ScriptAPIGen/script_api_gen.py from the package manifests",
           "     (Sources/EngineCore/HighLevel/AI/API/Manifests/*.api) and Tools/ScriptAPIGen/handlers.txt;",
           "     edit those and run the generator rather than this file. -->", "",
           "Every function and constant a script can call, by package, and the handlers an AI model",
           "may define. Names of arguments and results tell their kind by their first letter: `h` a",
           "handle, `n` a number, `s` a string, `b` a boolean, `k` a constant of the package, `t` a",
           "table, `v` any value; `...` any number of values; `[x]` and `x = default` may be left out.",
           "Entries marked *outside the documented API* are kept for old games: new games should not",
           "rely on them.", "",
           "- [Handlers an AI model may define](#handlers-an-ai-model-may-define)",
           "- Packages: " + " · ".join(f"[{p['name']}](#{p['name'].lower()})" for p, _, _ in packages), "",
           "## Handlers an AI model may define", "",
           "In `AIModels/<Model>.lua`, `function <Model>.<handler> ( <arguments> )`. Any other",
           "handler whose name starts with `on` is the model's own: it runs when an event of that",
           "name is sent to the model (`user.sendEvent`, `object.sendEvent`, `this.sendEvent`, a HUD",
           "action), with the event's arguments.", "",
           "### Engine events", "", "| handler | arguments | called |", "|---|---|---|"]
    for name, arguments, when in handlers:
        out.append(f"| {anchored(name, f'`{name}`')} | {cell(arguments)} | {note_cell(when)} |")
    out += ["", "### State functions", "",
            "A state declared in the model (`--@ state <State>`) may have three functions:", "",
            "| function | called |", "|---|---|"]
    for suffix, when in states:
        out.append(f"| `<State>{suffix} ( )` | {note_cell(when)} |")
    out += ["", "### The model's table `this`", "",
            "Inside a model's functions, `this` is the running model: `this.<variable> ( )` reads a",
            "declared variable and `this.<variable> ( vValue )` sets it; `this.<State> ( )` changes to",
            "that state; `this.<function> ( ... )` calls one of the model's own functions. Besides:", "",
            "| function | results | does |", "|---|---|---|"]
    for name, results, arguments, what in members:
        out.append(f"| {signature('this.', name, arguments)} | {cell(results)} | {note_cell(what)} |")
    out += ["", "## Packages", ""]
    for package, functions, constants in packages:
        name = package["name"]
        named = [f for f in functions if not f.get("empty")]
        out += [f"### {name}", ""]
        if "about" in package:
            # Prose for the reader, with its links: written as Markdown.
            out += [package["about"], ""]
        out += [f"{len(named)} functions, {len(constants)} constants.", ""]
        if named:
            out += ["| function | results | notes |", "|---|---|---|"]
            for f in named:
                notes = [note_cell(f["note"])]
                if f["flags"] & 1:
                    notes.append("*outside the documented API*")
                entry = anchored(f"{name}.{f['name']}", signature(name + '.', f['name'], f['arguments']))
                out.append(f"| {entry} | {cell(f['results'])} | "
                           f"{joined(notes)} |")
            out.append("")
        if constants:
            out += ["| constant | value | notes |", "|---|---|---|"]
            for c in constants:
                value = c["value"][:-1] if c["value"].endswith("f") else c["value"]
                value = value[:-2] if value.endswith(".0") else value
                notes = [note_cell(c["note"])]
                if c["flags"] & 1:
                    notes.append("*outside the documented API*")
                out.append(f"| `{name}.{c['name']}` | `{value}` | {joined(notes)} |")
            out.append("")
    doc = "\n".join(out).rstrip("\n") + "\n"
    check_links(doc)
    return doc


def write_whole(target, text):
    # Beside the target first, then renamed: a stopped run leaves no half file.
    os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
    partial = target + ".partial"
    with open(partial, "w", encoding="utf-8") as out:
        out.write(text)
        out.flush()
        os.fsync(out.fileno())
    os.replace(partial, target)


def option(argv, name, default):
    return argv[argv.index(name) + 1] if name in argv and argv.index(name) + 1 < len(argv) else default


def main(argv):
    check = "--check" in argv
    # The folders can be given for the generator's own test.
    manifests = option(argv, "--manifests", os.path.join(API_DIR, "Manifests"))
    generated = option(argv, "--generated", os.path.join(API_DIR, "Generated"))
    handler_file = option(argv, "--handlers", HANDLER_FILE)
    engine = option(argv, "--engine", ENGINE_DIR)
    target_reference = option(argv, "--reference", REFERENCE)
    stale = []
    outputs = []
    try:
        packages = []
        for name in sorted(os.listdir(manifests)):
            if not name.endswith(".api"):
                continue
            path = os.path.join(manifests, name)
            cls, text, parsed = generate(path)
            packages.append(parsed)
            outputs.append((os.path.join(generated, cls + "Table.inc"), text))
        check_labels(packages, os.path.dirname(os.path.normpath(manifests)))
        handlers, states, members = parse_handlers(handler_file)
        check_handlers(handlers, states, members, engine)
        outputs.append((target_reference, reference(packages, handlers, states, members)))
    except (ManifestError, OSError) as error:
        print("script_api_gen:", error, file=sys.stderr)
        return 1
    for target, text in outputs:
        current = open(target, encoding="utf-8").read() if os.path.exists(target) else None
        if current == text:
            continue
        if check:
            stale.append(os.path.relpath(target, ROOT))
        else:
            write_whole(target, text)
            print("wrote", os.path.relpath(target, ROOT))
    if stale:
        print("script_api_gen: out of date (run Tools/ScriptAPIGen/script_api_gen.py):", *stale, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
