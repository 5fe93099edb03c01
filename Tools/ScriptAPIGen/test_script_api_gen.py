#!/usr/bin/env python3
"""The generator's own test: what it writes for a small manifest, and the
manifests it refuses."""

import os
import subprocess
import sys
import tempfile

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "script_api_gen.py")


def run(manifest_name, text, *extra):
    with tempfile.TemporaryDirectory() as folder:
        manifests = os.path.join(folder, "Manifests")
        generated = os.path.join(folder, "Generated")
        os.makedirs(manifests)
        with open(os.path.join(manifests, manifest_name), "w") as out:
            out.write(text)
        result = subprocess.run([sys.executable, TOOL, "--manifests", manifests, "--generated", generated, *extra],
                                capture_output=True, text=True)
        written = {}
        if os.path.isdir(generated):
            for name in os.listdir(generated):
                written[name] = open(os.path.join(generated, name)).read()
        return result.returncode, result.stderr, written


def main():
    failures = []

    def expect(condition, what):
        if not condition:
            failures.append(what)

    code, _, written = run("demo.api", "# comment\npackage demo Demo\n"
                           "function getA GetA | nA | hThing |  | 1\nfunction alias GetA\n"
                           "constant kOne 1\nconstant kHalf -0.5 1\nconstant kName \"text\"\n")
    table = written.get("AIScriptAPI_DemoTable.inc", "")
    expect(code == 0, "a good manifest is accepted")
    expect('{"getA", GetA, "nA", "hThing", "", 1},' in table, "function fields in order")
    expect('{"alias", GetA, "", "", "", 0},' in table, "left-out fields are empty, flags 0")
    expect('{"kOne", ScriptAPIConstant::kKindNumber, 1.0f, 0},' in table, "a whole number is a float")
    expect('{"kHalf", ScriptAPIConstant::kKindNumber, -0.5f, 1},' in table, "constant flags")
    expect('{"kName", ScriptAPIConstant::kKindText, "text", 0},' in table, "a text constant")
    expect("kFunctionCount = 2;" in table and "kConstantCount = 3;" in table, "counts")

    code, _, written = run("blank.api", 'package blank Blank\nfunction a A | n | "hThing, " |  | 0\n')
    expect(code == 0 and '{"a", A, "n", "hThing, ", "", 0},' in written.get("AIScriptAPI_BlankTable.inc", ""),
           "a quoted text keeps its trailing blank")

    code, _, written = run("gap.api", "package gap Gap\nfunction a A\nempty later\nfunction b B\n")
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
    }
    for what, (name, text) in refused.items():
        code, error, written = run(name, text)
        expect(code != 0 and error and not written, "refuses: " + what)

    code, error, _ = run("demo.api", "package demo Demo\n", "--check")
    expect(code != 0 and "out of date" in error, "--check fails for a missing generated file")

    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
