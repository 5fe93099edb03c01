#!/usr/bin/env python3
"""The generator's own test: what it writes for a small manifest, the
manifests and handler files it refuses, and that the checked-in reference
names every entry of the real manifests and nothing else."""

import contextlib
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "script_api_gen.py")
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
MANIFESTS = os.path.join(ROOT, "Sources", "EngineCore", "HighLevel", "AI", "API", "Manifests")
HANDLERS = os.path.join(HERE, "handlers.txt")
API_SOURCES = os.path.dirname(MANIFESTS)
sys.path.insert(0, HERE)
import binding_labels  # noqa: E402
import script_api_gen  # noqa: E402


def noted(text):
    """The manifest with a note under each function and constant that has none."""
    lines = text.split("\n")
    out = []
    for i, line in enumerate(lines):
        out.append(line)
        following = lines[i + 1] if i + 1 < len(lines) else ""
        if line.split(" ")[0] in ("function", "constant") and following.split(" ")[0] != "note":
            out.append("note n")
    return "\n".join(out)


# The bindings of the small manifests below, beside them as a package's are:
# every label must be followed to a binding.
DEMO_BINDINGS = """int GetA(lua_State* state)
{
    ReadHandle(state, 1);
    PushNumber(state, HasArgument(state, 2) ? ReadNumber(state, 2) : 0.0f);
    return 1;
}
int A(lua_State* state)
{
    ReadHandle(state, 1);
    PushNumber(state, 0.0f);
    return 1;
}
int B(lua_State*) { return 0; }
"""


def engine_copy(folder, edit_callers=None):
    """An engine tree in folder of the real one's files that the handler
    check reads, plus one file of every event name the real engine sends
    (edit_callers may change that file's text); returns its path."""
    engine = os.path.join(folder, "Sources")
    for part in (("EngineCore", "HighLevel", "AI", "AIModel.cpp"),
                 ("EngineCore", "HighLevel", "Scripting", "AIScriptHostModels.cpp"),
                 ("EngineCore", "HighLevel", "AI", "AIInstance.cpp")):
        os.makedirs(os.path.join(engine, *part[:-1]), exist_ok=True)
        shutil.copy(os.path.join(ROOT, "Sources", *part), os.path.join(engine, *part))
    caller_text = CALLERS[0]
    if edit_callers:
        caller_text = edit_callers(caller_text)
    with open(os.path.join(engine, "Callers.cpp"), "w") as out:
        out.write(caller_text)
    return engine


def engine_callers():
    """Every event the real engine sends, kept as one caller file's text."""
    callers = []
    for folder_name, _, names in os.walk(os.path.join(ROOT, "Sources")):
        for name in names:
            if name.endswith(".cpp") and name != "AIModel.cpp":
                text = open(os.path.join(folder_name, name), errors="replace").read()
                callers += re.findall(r'"on[A-Z]\w*"', text)
    return "\n".join(sorted(set(callers)))


# Built once by main: the callers' text, and the engine copy that the small
# manifests' runs check the real handler file against, rather than each
# reading the whole engine (the real engine is checked below, once).
CALLERS = [""]
SMALL_ENGINE = [None]


def generator(argv, process):
    """(exit status, error text) of the generator with these arguments: in
    a process of its own as the build runs it, or called here, which spares
    an interpreter's start for each of the many cases."""
    if process:
        result = subprocess.run([sys.executable, TOOL, *argv], capture_output=True, text=True)
        return result.returncode, result.stderr
    error = io.StringIO()
    with contextlib.redirect_stderr(error), contextlib.redirect_stdout(io.StringIO()):
        code = script_api_gen.main(list(argv))
    return code, error.getvalue()


def small_manifests(folder, manifest_name, text):
    """A manifests folder in folder holding the one manifest, with the demo
    bindings beside it; returns its path."""
    manifests = os.path.join(folder, "Manifests")
    os.makedirs(manifests)
    with open(os.path.join(folder, "DemoBindings.cpp"), "w") as out:
        out.write(DEMO_BINDINGS)
    with open(os.path.join(manifests, manifest_name), "w") as out:
        out.write(text)
    return manifests


def run(manifest_name, text, *extra, notes=True, process=False):
    if notes:
        text = noted(text)
    with tempfile.TemporaryDirectory() as folder:
        manifests = small_manifests(folder, manifest_name, text)
        generated = os.path.join(folder, "Generated")
        reference = os.path.join(folder, "docs", "ScriptAPI.md")
        code, error = generator(["--manifests", manifests, "--generated", generated, "--reference", reference,
                                 "--engine", SMALL_ENGINE[0], *extra], process)
        written = {}
        if os.path.isdir(generated):
            for name in os.listdir(generated):
                written[name] = open(os.path.join(generated, name)).read()
        if os.path.exists(reference):
            written["ScriptAPI.md"] = open(reference).read()
        return code, error, written


def run_handlers(handlers_text, edit_callers=None, real_manifests=False):
    """The generator with another handler file over an engine copy
    (engine_copy) whose callers edit_callers may change: checked with the
    real manifests against the checked-in outputs, as the build runs it, or
    over a small manifest, enough for a handler file it refuses."""
    with tempfile.TemporaryDirectory() as folder:
        engine = engine_copy(folder, edit_callers)
        handler_file = os.path.join(folder, "handlers.txt")
        with open(handler_file, "w") as out:
            out.write(handlers_text)
        if real_manifests:
            return generator(["--check", "--handlers", handler_file, "--engine", engine], True)
        manifests = small_manifests(folder, "demo.api", noted("package demo Demo\nfunction b B\n"))
        return generator(["--manifests", manifests, "--generated", os.path.join(folder, "Generated"),
                          "--reference", os.path.join(folder, "ScriptAPI.md"), "--handlers", handler_file,
                          "--engine", engine], False)


def manifest_entries():
    """Package name -> (function names, constant names), read plainly from
    the manifests (not through the generator)."""
    entries = {}
    for name in sorted(os.listdir(MANIFESTS)):
        if not name.endswith(".api"):
            continue
        functions, constants, package = set(), set(), None
        for line in open(os.path.join(MANIFESTS, name)):
            words = line.split("|")[0].split()
            if len(words) >= 2 and words[0] == "package":
                package = words[1]
            elif len(words) >= 2 and words[0] == "function":
                functions.add(words[1])
            elif len(words) >= 2 and words[0] == "constant":
                constants.add(words[1])
        entries[package] = (functions, constants)
    return entries


def reference_entries(text):
    """Package name -> (function names, constant names) as the reference's
    package sections name them, and the other rows it has there."""
    entries, strays, package = {}, [], None
    section = text.split("\n## Packages\n", 1)[-1]
    for line in section.splitlines():
        heading = re.match(r"^### (\S+)$", line)
        if heading:
            package = heading.group(1)
            entries[package] = (set(), set())
            continue
        if not line.startswith(("| `", "| <a id=")) or package is None:
            continue
        # A function's row is its own link target, named as it is called.
        named = re.escape(package) + r"\.(\w+)"
        function = re.match(r'^\| <a id="' + named + r'"></a>`' + named + r" \(.*\)` \|", line)
        if function and function.group(1) != function.group(2):
            function = None
        constant = re.match(r"^\| `" + named + r"` \| `[^`]+` \|", line)
        if function:
            entries[package][0].add(function.group(1))
        elif constant:
            entries[package][1].add(constant.group(1))
        else:
            strays.append(line)
    return entries, strays


def checks():
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    code, _, written = run("demo.api", "# comment\npackage demo Demo\n"
                           "function getA GetA | nA | hThing |  | 1\nfunction alias B\n"
                           "constant kOne 1\nconstant kHalf -0.5 1\nconstant kName \"text\"\n")
    table = written.get("AIScriptAPI_DemoTable.inc", "")
    expect(code == 0, "a good manifest is accepted")
    expect('{"getA", GetA, "nA", "hThing", "", 1},' in table, "function fields in order")
    expect('{"alias", B, "", "", "", 0},' in table, "left-out fields are empty, flags 0")
    expect('{"kOne", ScriptAPIConstant::kKindNumber, 1.0f, 0},' in table, "a whole number is a float")
    expect('{"kHalf", ScriptAPIConstant::kKindNumber, -0.5f, 1},' in table, "constant flags")
    expect('{"kName", ScriptAPIConstant::kKindText, "text", 0},' in table, "a text constant")
    expect("kFunctionCount = 2;" in table and "kConstantCount = 3;" in table, "counts")

    code, _, written = run("blank.api", 'package blank Blank\nfunction a A | n | hThing | " spaced " | 0\n')
    expect(code == 0 and '{"a", A, "n", "hThing", " spaced ", 0},' in written.get("AIScriptAPI_BlankTable.inc", ""),
           "a quoted text keeps its blanks")

    code, _, written = run("gap.api", "package gap Gap\nfunction a B\nempty later\nfunction b B\n")
    table = written.get("AIScriptAPI_GapTable.inc", "")
    expect(code == 0 and '{nullptr, nullptr, "", "", "", 0}, // later' in table and "kFunctionCount = 3;" in table,
           "an empty slot keeps its place, nameless")

    code, _, written = run("none.api", "package none None\n")
    expect(code == 0 and "GetFunctionAt(uint32_t) const { return nullptr; }" in
           written.get("AIScriptAPI_NoneTable.inc", ""), "an empty package has no arrays")

    refused = {
        "repeated function": ("r.api", "package r R\nfunction a A\nfunction a B\n"),
        "an empty slot repeating a name": ("r.api", "package r R\nfunction a A\nempty a\n"),
        "an empty slot with a binding": ("r.api", "package r R\nempty a | x\n"),
        "repeated constant": ("r.api", "package r R\nconstant kA 1\nconstant kA 2\n"),
        "bad flags": ("r.api", "package r R\nfunction a A |  |  |  | x\n"),
        "constant without k": ("r.api", "package r R\nconstant A 1\n"),
        "not a number": ("r.api", "package r R\nconstant kA one\n"),
        "file not named after the package": ("s.api", "package r R\n"),
        "no package line": ("r.api", "function a A\n"),
        "quote in a text": ("r.api", "package r R\nfunction a A | \"x\n"),
        "an empty argument after a comma": ("r.api", 'package r R\nfunction a A | n | "hThing, " |  | 0\n'),
        "a note before any entry": ("r.api", "package r R\nnote the package\nfunction a A\n"),
        "two notes for one entry": ("r.api", "package r R\nfunction a A\nnote one\nnote two\n"),
        "a note for an empty slot": ("r.api", "package r R\nempty a\nnote later\n"),
        "an empty note": ("r.api", "package r R\nfunction a A\nnote\n"),
        "an about line before the package line": ("r.api", "about first\npackage r R\n"),
        "an about line after an entry": ("r.api", "package r R\nfunction a A\nabout late\n"),
        "two about lines": ("r.api", "package r R\nabout one\nabout two\n"),
        "an empty about line": ("r.api", "package r R\nabout\n"),
    }
    for what, (name, text) in refused.items():
        code, error, written = run(name, text)
        expect(code != 0 and error and not written, "refuses: " + what)
    for what, text in (("a function without a note", "package r R\nfunction a A\nnote a\nfunction b B\n"),
                       ("a constant without a note", "package r R\nconstant kA 1\n")):
        code, error, written = run("r.api", text, notes=False)
        expect(code != 0 and "no note line" in error and not written, "refuses: " + what)

    code, error, _ = run("demo.api", "package demo Demo\n", "--check", process=True)
    expect(code != 0 and "out of date" in error, "--check fails for a missing generated file")

    # The reference of the small manifest: signatures, results, values, marks.
    code, _, written = run("demo.api", "package demo Demo\n"
                           "function getA GetA | nA | hThing, [nB] |  | 1\nfunction b B | | | Deprecated\n"
                           "empty later\nconstant kHalf -0.5\nconstant kName \"text\"\n")
    doc = written.get("ScriptAPI.md", "")
    expect(code == 0 and '| <a id="demo.getA"></a>`demo.getA ( hThing, [nB] )` | nA | n; '
           "*outside the documented API* |" in doc,
           "the reference names a function, its own link target, with its arguments, results and mark")
    expect('| <a id="demo.b"></a>`demo.b ( )` |  | n |' in doc, "a function without arguments")
    expect("later" not in doc, "an empty slot is not in the reference")
    expect("| `demo.kHalf` | `-0.5` | n |" in doc and '| `demo.kName` | `"text"` | n |' in doc,
           "constants with their values")
    expect('| <a id="onInit"></a>`onInit` |' in doc and "| `this.getObject ( )` | hObject |" in doc
           and "`<State>_onLoop ( )`" in doc, "the handlers, each its own link target, state functions and `this` members")
    handler_rows = [line for line in doc.splitlines() if line.startswith('| <a id="on')]
    expect(handler_rows and not any("\\`" in line for line in handler_rows)
           and any("`input.kKey...`" in line for line in handler_rows),
           "the handlers' code marks are code, not escaped backticks")

    code, _, written = run("demo.api", "package demo Demo\n"
                           "function getA GetA | nA | hThing |  | 1\nnote `nil` for no thing; a|b, <c>\n"
                           "function b B | | | Deprecated\nnote gone\nconstant kHalf -0.5 1\nnote half\n")
    doc = written.get("ScriptAPI.md", "")
    table = written.get("AIScriptAPI_DemoTable.inc", "")
    expect(code == 0 and "`demo.getA ( hThing )` | nA | `nil` for no thing; a\\|b, \\<c\\>; "
           "*outside the documented API* |" in doc, "a note keeps its code marks, escapes the rest")
    expect("`demo.b ( )` |  | gone |" in doc and '{"b", B, "", "", "Deprecated", 0},' in table,
           "a note takes the remark's place in the reference, not in the table")
    expect("| `demo.kHalf` | `-0.5` | half; *outside the documented API* |" in doc, "a constant's note")

    code, _, written = run("demo.api", "package demo Demo\n"
                           "about Read [the handlers](#handlers-an-ai-model-may-define) *first*.\n"
                           "function b B\n")
    doc = written.get("ScriptAPI.md", "")
    expect(code == 0 and "### demo\n\nRead [the handlers](#handlers-an-ai-model-may-define) *first*.\n\n1 functions" in doc,
           "a package's about line opens its section, as Markdown")

    code, _, written = run("demo.api", "package demo Demo\n"
                           "about <a id=\"demo-rule\"></a>The rule, said once.\n"
                           "function b B\nnote Sets b: see [the rule](#demo-rule), and [a](#demo.b) <c>.\n")
    doc = written.get("ScriptAPI.md", "")
    expect(code == 0 and "| Sets b: see [the rule](#demo-rule), and [a](#demo.b) \\<c\\>. |" in doc,
           "a note links to a place of the reference, and escapes the rest")
    code, error, written = run("demo.api", "package demo Demo\nfunction b B\nnote see [the rule](#demo-rule)\n")
    expect(code != 0 and "demo-rule" in error and not written, "refuses: a note's link to a place the reference lacks")

    # The handler file must say what the engine does.
    real = open(HANDLERS).read()
    code, error = run_handlers(real, real_manifests=True)
    expect(code == 0 and not error, "the real handler file over a copy of the engine: " + error)
    handler_cases = {
        "a handler the engine does not have":
            (real + "handler onShake | nForce | the device was shaken\n", None, "onShake"),
        "an engine event left out": (real.replace("handler onMouseWheel |", "# "), None, "onMouseWheel"),
        "an event the engine never sends":
            (real, lambda text: text.replace('"onUserIDChange"', ""), "never calls 'onUserIDChange'"),
        "a state suffix the engine does not call":
            (real.replace("state _onLoop |", "state _onTick |"), None, "_onTick"),
        "a `this` member the script host does not give":
            (real + "this getScene | hScene |  | the scene\n", None, "this"),
        "a malformed line": (real + "handler onInit\n", None, "expected"),
    }
    for what, (text, edit, said) in handler_cases.items():
        code, error = run_handlers(text, edit)
        expect(code != 0 and said in error, "refuses: " + what + " (" + error.strip() + ")")

    # Labels are held to what the bindings do: the real manifests agree with
    # every binding the check can follow, and a label of the wrong kind, at
    # the wrong place, a result the binding never returns or an argument it
    # reads unlabelled fails.
    packages = [script_api_gen.parse_manifest(os.path.join(MANIFESTS, name))
                for name in sorted(os.listdir(MANIFESTS)) if name.endswith(".api")]
    sources = {name: open(os.path.join(API_SOURCES, name), errors="replace").read()
               for name in os.listdir(API_SOURCES) if name.endswith((".cpp", ".h"))}
    checked, wrong = binding_labels.check_labels(packages, sources)
    expect(not wrong, f"the manifests' labels say what the bindings do: {wrong[:5]}")
    expect(len(checked) > 1500, f"the check follows most bindings, not {len(checked)}")
    hit = "hHitColliderObject, nHitColliderDist, nHitColliderSurfaceID"
    label_cases = [
        # A music is played by its name: a number names none.
        ("music", "playAdditional", "arguments", "hScene, nMusicName, nFadeTime", "argument 2 is labelled 'n'"),
        # Setting a pixel map answers nothing, found or not.
        ("hud", "setPixelMap", "results", "bOK", "1 results labelled but the binding returns 0"),
        # A navigation node is a number, not a handle.
        ("navigation", "getPathNodeAt", "results", "hNode", "result 1 is labelled 'h' but the binding pushes n"),
        ("user", "setScene", "arguments", "hUser, sSceneName", "argument 3 is read (s) but has no label"),
        ("object", "getTranslation", "results", "x, y, z, w", "4 results labelled but the binding returns 3"),
        # Each result's kind at its place: the object first, then numbers.
        ("scene", "getFirstHitCollider", "results", "nHitColliderDist, hHitColliderObject, nHitColliderSurfaceID",
         "result 1 is labelled 'n' but the binding pushes h there"),
        ("scene", "getFirstHitCollider", "results", "sHitColliderObject, nHitColliderDist, nHitColliderSurfaceID",
         "result 1 is labelled 's' but the binding pushes h there"),
        ("scene", "getFirstHitCollider", "results", hit.replace("nHitColliderSurfaceID", "bHitColliderSurfaceID"),
         "result 3 is labelled 'b' but the binding pushes n there"),
        # Through a helper that pushes one value or another by its argument.
        ("scene", "getFirstHitSensorWithID", "results", "hHitSensorObject, sHitSensorDist",
         "result 2 is labelled 's' but the binding pushes n there"),
        # The three map getters give the name alone, whatever their entries' text says.
        ("shape", "getMeshSubsetMaterialNormalMapOverride", "results", "sMapName, kMapType",
         "2 results labelled but the binding returns 1"),
        # Read through a helper of a shared file that is handed the package's
        # own helper as a function pointer.
        ("object", "postEvent", "arguments", "hObject, nDelay, sAIModelName, bEventName, ...",
         "argument 4 is labelled 'b'"),
        # Read through the math package's reader object (a[2], a.Vector(4)).
        ("math", "vectorDotProduct", "arguments", "nV1x, bV1y, nV1z, nV2x, nV2y, nV2z", "argument 2 is labelled 'b'"),
        # At a slot computed once from the helper's arguments.
        ("ai", "postEvent", "arguments", "nDelay, bEvent, ...", "argument 2 is labelled 'b'"),
        ("shape", "setMeshAdditionalEmissive", "arguments", "hObject, nRed, sGreen, nBlue", "argument 3 is labelled 's'"),
        # In a loop over a known count.
        ("hud", "setListScrollBarArrowImages", "arguments", "hComponent, sTop, nBottom", "argument 3 is labelled 'n'"),
        # At a slot a helper gives back through a pointer, from the case its
        # switch takes for the binding's constant.
        ("object", "rotateAxisAngle", "arguments", "hObject, nAxisX, nAxisY, nAxisZ, nAngle, sSpace",
         "argument 6 is labelled 's'"),
        # A retired function reads its arguments by their kinds and lets them go.
        ("hud", "setDefaultClickedBorderColor", "arguments", "hUser, nRed, nGreen, nBlue, sAlpha",
         "argument 5 is labelled 's'"),
        ("music", "pause", "arguments", "hScene, bFadeTime", "argument 2 is labelled 'b'"),
        # A binding that leaves its state unnamed reads nothing and returns nothing.
        ("video", "stopCapture", "results", "bOK", "1 results labelled but the binding returns 0"),
    ]
    # Each case checks its one entry, as check_labels does every entry.
    defined = binding_labels.definitions(sources)
    for package_name, function, field, text, said in label_cases:
        package, entry = next((p, f) for p, functions, _ in packages if p["name"] == package_name
                              for f in functions if f["name"] == function)
        expect(f"{package_name}.{function}" in checked, f"{package_name}.{function} is checked")
        kept, entry[field] = entry[field], text
        binding = binding_labels.Binding(defined, binding_labels.package_files(sources, package["class"]))
        wrong = [f"{package_name}.{function}: {problem}" for problem in binding_labels.check_entry(binding, entry)]
        entry[field] = kept
        expect(any(w.startswith(f"{package_name}.{function}: {said}") for w in wrong),
               f"refuses {package_name}.{function} labelled '{text}': {wrong}")

    # What a failed call pushes in place of its results (PushDefaults, nil)
    # says nothing of their kinds or their count.
    binding = ("int Find(lua_State* state)\n{\n    LuaStackCheck check(state);\n"
               "    if (Object* thing = ResolveObject(state, 1))\n    {\n"
               "        PushHandle(state, kHandleObject, thing);\n        PushNumber(state, thing->size);\n"
               "        return check.Return(2);\n    }\n"
               "    return check.Return(PushDefaults(state, \"nhs\"));\n}\n"
               "int Pair(lua_State* state)\n{\n    if (ReadBoolean(state, 1))\n"
               "        PushNumber(state, 1.0f);\n    else\n        PushDefaults(state, \"h\");\n"
               "    PushText(state, \"\");\n    return 2;\n}\n")

    def demo_wrong(name, results):
        entry = {"name": name.lower(), "binding": name, "returns": results, "results": results,
                 "arguments": "hThing" if name == "Find" else "bFirst", "remark": "", "flags": 0}
        package = {"name": "demo", "class": "Demo"}
        return binding_labels.check_labels([(package, [entry], [])], {"AIScriptAPI_Demo.cpp": binding})[1]

    for name, results, said in (("Find", "nSize, hThing", "result 1 is labelled 'n' but the binding pushes h there"),
                                ("Find", "hThing, nSize, sName", "3 results labelled but the binding returns 2"),
                                ("Pair", "hA, sB", "result 1 is labelled 'h' but the binding pushes n there"),
                                ("Pair", "nA, nB", "result 2 is labelled 'n' but the binding pushes s there")):
        wrong = demo_wrong(name, results)
        expect(f"demo.{name.lower()}: {said}" in wrong, f"refuses {name} labelled '{results}': {wrong}")
    for name, results in (("Find", "hThing, nSize"), ("Pair", "nA, sB")):
        wrong = demo_wrong(name, results)
        expect(not wrong, f"accepts {name} labelled '{results}': {wrong}")

    # A label the check cannot follow to a read or a push fails, named: a
    # binding that reads nothing, one that reads at a slot only the run
    # knows, one that is nowhere.
    unfollowed = ("int Skip(lua_State*) { return 0; }\n"
                  "int Each(lua_State* state)\n{\n    for (int slot = 1; slot <= GetArgumentCount(state); ++slot)\n"
                  "        ReadNumber(state, slot);\n    return 0;\n}\n")
    package = {"name": "demo", "class": "Demo"}
    entries = [{"name": name, "binding": binding, "returns": results, "results": results, "arguments": arguments,
                "remark": "", "flags": 0}
               for name, binding, arguments, results in (("skip", "Skip", "nValue", ""), ("each", "Each", "nFirst", ""),
                                                         ("gone", "Gone", "hThing", "nSize"))]
    _, wrong = binding_labels.check_labels([(package, entries, [])], {"AIScriptAPI_Demo.cpp": unfollowed})
    expect(wrong == ["demo.skip: argument 1 (nValue) cannot be followed",
                     "demo.each: argument 1 (nFirst) cannot be followed",
                     "demo.gone: argument 1 (hThing) cannot be followed",
                     "demo.gone: result 1 (nSize) cannot be followed"], f"names each label it cannot follow: {wrong}")
    code, error, _ = run("demo.api", "package demo Demo\nfunction skip B |  | nValue\n")
    expect(code != 0 and "demo.skip: argument 1 (nValue) cannot be followed" in error,
           f"the generator fails naming the label it cannot follow: {error}")

    # The results a binding gives, where its entry's returns text (kept in the
    # table as it is) names others: the reference gives them.
    code, _, written = run("demo.api", "package demo Demo\nfunction getA GetA | nA, kB | hThing |  | 0 | nA\n")
    expect(code == 0 and '{"getA", GetA, "nA, kB", "hThing", "", 0},' in written.get("AIScriptAPI_DemoTable.inc", "")
           and "`demo.getA ( hThing )` | nA | n |" in written.get("ScriptAPI.md", ""),
           "the table keeps the returns text, the reference gives the results")

    # The handlers' arguments are those the engine sends with each event.
    engine = script_api_gen.engine_texts(os.path.join(ROOT, "Sources"))
    handlers, _, _ = script_api_gen.parse_handlers(HANDLERS)
    checked, wrong = binding_labels.check_handler_arguments(handlers, engine)
    expect(not wrong, f"handlers.txt lists the arguments the engine sends: {wrong}")
    expect({"onSensorCollisionBegin", "onUserIDChange", "onUserEnterSession", "onJoypadIRMove",
            "onTouchSequenceChange", "onApplicationWillQuit"} <= set(checked),
           f"events sent by count, by message and by forwarding routine are checked: {checked}")
    for name, arguments, said in (
            ("onSensorCollision", "nSensorID, nTargetObject, nTargetSensorID", "argument 2 is listed 'n'"),
            ("onUserIDChange", "nNewUserID", "1 arguments listed but the engine sends 2"),
            ("onApplicationWillQuit", "nReason", "1 arguments listed but the engine sends 0")):
        edited = [[h[0], arguments if h[0] == name else h[1], h[2]] for h in handlers]
        _, wrong = binding_labels.check_handler_arguments(edited, engine)
        expect(any(w.startswith(f"{name}: {said}") for w in wrong), f"refuses {name} ( {arguments} ): {wrong}")
    # And whose models it is called in: the line's "user models:" or "object models:".
    for name, when in (("onSensorCollisionEnd", "user models: the overlap ended"),
                       ("onUserLeaveScene", "object models: another user left")):
        edited = [[h[0], h[1], when if h[0] == name else h[2]] for h in handlers]
        _, wrong = binding_labels.check_handler_arguments(edited, engine)
        expect(any(w.startswith(f"{name}: the engine calls it in ") for w in wrong),
               f"refuses {name} said to be called in '{when}': {wrong}")

    # The checked-in reference names every function and constant of every
    # manifest, and nothing else (its currency is --check's, ScriptAPIGen.TablesMatchManifests).
    manifests = manifest_entries()
    documented, strays = reference_entries(open(os.path.join(ROOT, "docs", "ScriptAPI.md")).read())
    expect(len(manifests) == 36, f"36 packages have manifests, not {len(manifests)}")
    expect(sorted(documented) == sorted(manifests),
           f"the reference's packages are the manifests': {sorted(set(documented) ^ set(manifests))}")
    for package, (functions, constants) in manifests.items():
        have_functions, have_constants = documented.get(package, (set(), set()))
        empty = {line.split()[1] for line in open(os.path.join(MANIFESTS, package + ".api"))
                 if line.startswith("empty ")}
        expect(have_functions == functions - empty,
               f"{package}: functions differ: {sorted(have_functions ^ (functions - empty))}")
        expect(have_constants == constants, f"{package}: constants differ: {sorted(have_constants ^ constants)}")
    expect(not strays, f"rows that name no entry of their package: {strays[:3]}")

    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


def main():
    with tempfile.TemporaryDirectory() as folder:
        CALLERS[0] = engine_callers()
        SMALL_ENGINE[0] = engine_copy(folder)
        return checks()


if __name__ == "__main__":
    sys.exit(main())
