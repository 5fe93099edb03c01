"""Reads what each script binding does with the Lua stack, from the package
sources, so that the manifests' argument and result labels can be held to it.

A label's first letter tells its kind (h handle, n number, s string, b
boolean, k constant, t table, v any value). For each binding this finds
which kinds it reads at which argument slot (through the shared readers,
following the package's own helpers that take the state) and how many
values it returns (a literal count, a helper's, or PushDefaults's kinds).
What it cannot follow (slots computed at run time, counts pushed in loops)
it leaves unchecked rather than guess.
"""

import os
import re

# The shared readers and the kind of value each takes from its slot; a
# reader of several slots gives one kind per slot.
READERS = {
    "ReadNumber": "n", "ReadIndex": "n", "ReadInteger": "n", "ReadOptionalNumber": "n",
    "ReadOptionalInteger": "n", "ReadFilesPerFrame": "n", "ReadIndexBelow": "n", "ReadSpace": "n",
    "ReadVector3": "nnn",
    "ReadText": "s", "ReadString": "s", "ReadResourceName": "s", "GetNamedResource": "s",
    "ReadOptionalText": "s",
    "ReadBoolean": "b", "ReadOptionalBoolean": "b",
    "ReadHandle": "h", "ResolveHandle": "h", "ResolveHandleIf": "h", "ResolveObject": "h",
    "ResolveUser": "h", "ResolveObjectAttributes": "h", "ResolveAttributes": "h",
    "ResolveObjectWithController": "h",
    # Any value: the binding itself tells the kinds apart.
    "ReadArgument": "v", "lua_type": "v", "StoreVariable": "v", "StoreEnvironmentValue": "v",
    "ReturnVariableStored": "v",
}
# The shared pushers and the kinds of the values each pushes. The defaults
# of a failed call (PushDefaults, nil) are no evidence of a result's kind.
PUSHERS = {
    "PushNumber": "n", "PushInteger": "n", "PushUnsigned": "n", "lua_pushnumber": "n", "PushVector3": "n",
    "PushUnitColor": "n",
    "PushText": "s", "lua_pushstring": "s", "lua_pushlstring": "s",
    "PushBoolean": "b", "lua_pushboolean": "b",
    "PushHandle": "h", "lua_pushlightuserdata": "h",
    "PushVariable": "v", "PushNativeResults": "v", "ReturnVariable": "v", "ReturnEnvironmentValue": "v",
}
# Label letters that name a kind; numbers and constants are both Lua numbers.
# A table argument is a handle of the table kind.
SAME_KIND = {"k": "n", "t": "h"}
KIND_LETTERS = set("hnsbktv")

DEFINITION = re.compile(r"^(?:template\s*<[^\n]*>\s*\n)?(?:static\s+|inline\s+)?[\w:<>,\*& ]+?[\s\*&](\w+)"
                        r"\(((?:[^()]|\([^()]*\))*)\)"
                        r"(?:\s*const)?\s*\n?\{", re.M)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"')


def body_at(text, start):
    """The text between the brace at start and its partner."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[start + 1:i]
    return text[start + 1:]


def definitions(texts):
    """{name: [(file, parameters, body)]} of every function taking the Lua state first."""
    found = {}
    for path, text in texts.items():
        text = COMMENT.sub("", text)
        for match in DEFINITION.finditer(text):
            parameters = [p.strip() for p in split_arguments(match.group(2)) if p.strip()]
            if not parameters or not re.match(r"^lua_State\s*\*\s*\w+$", parameters[0]):
                continue
            names = [re.findall(r"\w+", re.sub(r"\(.*?\)\s*(const)?$", "", p.split("=")[0]))[-1] for p in parameters]
            found.setdefault(match.group(1), []).append((path, names, body_at(text, match.end() - 1)))
    return found


def split_arguments(text):
    """The top-level comma-separated parts of an argument list."""
    parts, depth, current = [], 0, ""
    for c in text:
        if c in "([{<" and not (c == "<" and current.rstrip().endswith(("<", " "))):
            depth += 1
        elif c in ")]}>" and depth and not (c == ">" and current.endswith("-")):
            depth -= 1
        if c == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += c
    return parts + [current.strip()]


def calls(body, state):
    """(callee, [argument texts], arm) for each call whose first argument is
    the state; arm is (condition, taken when true) when the call sits in an
    arm of ?:, None otherwise."""
    for match in re.finditer(r"\b(\w+)\s*(?:<[^<>()]*(?:<[^<>()]*>[^<>()]*)*>)?\s*\(\s*" + state + r"\b\s*([,)])", body):
        arguments = []
        if match.group(2) == ",":
            depth, i = 0, match.end()
            while i < len(body) and (depth or body[i] != ")"):
                depth += {"(": 1, ")": -1}.get(body[i], 0)
                i += 1
            arguments = split_arguments(body[match.end():i])
        statement = re.split(r"[;{}]", body[:match.start()])[-1]
        arm = None
        if "?" in statement:
            condition = re.search(r"(!?)\s*(\w+)\s*\?([^?]*)$", statement)
            if condition:
                # (parameter, whether the call is in the arm taken when it is true)
                arm = (condition.group(2), (":" not in condition.group(3)) != bool(condition.group(1)))
            else:
                arm = ("", True)
        yield match.group(1), arguments, arm


def evaluate(expression, bound):
    """An integer argument expression: a literal, a bound parameter, or either plus a literal."""
    match = re.match(r"^\(?\s*(\w+)\s*(?:([+-])\s*(\d+))?\s*\)?$", expression or "")
    if not match:
        return None
    base = match.group(1)
    value = int(base) if base.isdigit() else {"true": 1, "false": 0}.get(base, bound.get(base))
    if value is None:
        return None
    if match.group(2):
        value += int(match.group(3)) * (1 if match.group(2) == "+" else -1)
    return value


class Binding:
    """What one binding reads and returns, followed through its helpers."""

    def __init__(self, functions, preferred):
        self.functions = functions
        self.preferred = preferred

    def pick(self, name):
        candidates = self.functions.get(name, [])
        # The package's own helper, else one shared by every package; never
        # another package's helper of the same name.
        ours = [c for c in candidates if os.path.basename(c[0]) in self.preferred]
        shared = [c for c in candidates if not os.path.basename(c[0]).startswith("AIScriptAPI_")]
        chosen = ours or shared
        return chosen[0] if chosen else None

    def reads(self, name, bound=None, depth=0, sure=True):
        """{slot: {kind: sure}} the function reads with the parameters bound;
        a read is sure unless it depends on a value this cannot tell (an arm
        of ?: on an unknown condition, a helper given an unknown argument)."""
        found = self.pick(name)
        slots = {}
        if not found or depth > 6:
            return slots
        _, names, body = found
        bound = bound or {}
        body = STRING.sub('""', body)

        def add(slot, kind, certain):
            slots.setdefault(slot, {})
            slots[slot][kind] = slots[slot].get(kind, False) or certain

        for callee, arguments, arm in calls(body, names[0]):
            certain = sure
            if arm:
                decided = bound.get(arm[0])
                if decided is not None and bool(decided) != arm[1]:
                    continue
                certain = certain and decided is not None
            if callee in READERS:
                first = evaluate(arguments[0] if arguments else None, bound)
                if first is None:
                    continue
                for offset, kind in enumerate(READERS[callee]):
                    add(first + offset, kind, certain)
            elif callee in self.functions and callee != name:
                helper = self.pick(callee)
                if not helper:
                    continue
                inner = {}
                for parameter, argument in zip(helper[1][1:], arguments):
                    value = evaluate(argument, bound)
                    if value is None:
                        certain = False
                    else:
                        inner[parameter] = value
                for slot, kinds in self.reads(callee, inner, depth + 1, certain).items():
                    for kind, read in kinds.items():
                        add(slot, kind, read)
        return slots

    def pushes(self, name, depth=0):
        """The kinds of the values the function and its helpers push."""
        found = self.pick(name)
        if not found or depth > 6:
            return set()
        kinds = set()
        for callee, _, _ in calls(STRING.sub('""', found[2]), found[1][0]):
            if callee in PUSHERS:
                kinds.update(PUSHERS[callee])
            elif callee in self.functions and callee != name:
                kinds |= self.pushes(callee, depth + 1)
        return kinds

    def results(self, name, depth=0):
        """The set of counts the function returns; None when one cannot be told."""
        found = self.pick(name)
        if not found or depth > 6:
            return None
        _, names, body = found
        body = STRING.sub(lambda m: m.group(0), COMMENT.sub("", body))
        counts = set()
        for match in re.finditer(r"\breturn\s+(.*?);", body, re.S):
            expression = match.group(1).strip()
            wrapped = re.match(r"^check\.Return\((.*)\)$", expression, re.S)
            if wrapped:
                expression = wrapped.group(1).strip()
            count = self.count(expression, names[0], depth)
            if count is None:
                return None
            counts.add(count)
        return counts or None

    def count(self, expression, state, depth):
        if expression.isdigit():
            return int(expression)
        defaults = re.match(r'^PushDefaults\(\s*' + state + r'\s*,\s*"(\w*)"\s*\)$', expression)
        if defaults:
            return len(defaults.group(1))
        if re.match(r"^PushVector3\(", expression):
            return 3
        color = re.match(r"^PushUnitColor\(.*,\s*(true|false)\s*\)$", expression, re.S)
        if color:
            return 4 if color.group(1) == "true" else 3
        call = re.match(r"^(\w+)\s*(?:<.*?>)?\s*\(\s*" + state + r"\b", expression)
        if call and call.group(1) in self.functions:
            inner = self.results(call.group(1), depth + 1)
            return inner.pop() if inner and len(inner) == 1 else None
        return None


def label_kinds(text):
    """The kind letter of each label in order ('' for a label that names none),
    and whether the list ends with '...' (any further values)."""
    kinds, more = [], False
    for label in [part.strip() for part in text.split(",")]:
        if not label:
            continue
        if label == "...":
            more = True
            break
        letter = label.lstrip("[")[:1]
        name = label.lstrip("[").split("=")[0].strip().rstrip("]")
        kinds.append(letter if letter in KIND_LETTERS and len(name) > 1 and name[1:2].isupper() else "")
    return kinds, more


def package_files(texts, cls):
    """The source files of a package: AIScriptAPI_<Class>*.cpp and its headers."""
    prefix = "AIScriptAPI_" + cls
    return {os.path.basename(p) for p in texts if os.path.basename(p).startswith(prefix)}


def check_labels(packages, texts):
    """(checked, disagreements): the functions whose labels could be held to
    their binding, and one line for each label that disagrees with it."""
    functions = definitions(texts)
    checked, wrong = [], []
    for package, entries, _ in packages:
        binding = Binding(functions, package_files(texts, package["class"]))
        for entry in entries:
            # An old entry the reference does not describe (no texts, outside
            # the documented API) has no labels to hold.
            if entry.get("empty") or (entry["flags"] & 1 and not entry["arguments"] and not entry["returns"]):
                continue
            name = f"{package['name']}.{entry['name']}"
            bound = re.sub(r"<.*", "", entry["binding"])
            if not binding.pick(bound):
                continue
            problems = compare(entry, binding.reads(bound), binding.results(bound), binding.pushes(bound))
            checked.append(name)
            wrong += [f"{name}: {problem}" for problem in problems]
    return checked, wrong


def compare(entry, slots, counts, pushed):
    problems = []
    kinds, more = label_kinds(entry["arguments"])
    for slot in sorted(slots):
        read = {SAME_KIND.get(k, k) for k in slots[slot]}
        if slot > len(kinds):
            if not more and "v" not in read and any(slots[slot].values()):
                problems.append(f"argument {slot} is read ({'/'.join(sorted(read))}) but has no label")
            continue
        label = SAME_KIND.get(kinds[slot - 1], kinds[slot - 1])
        if label and label != "v" and "v" not in read and label not in read:
            problems.append(f"argument {slot} is labelled '{kinds[slot - 1]}' but read as "
                            f"{'/'.join(sorted(read))}")
    results, _ = label_kinds(entry["returns"])
    pushed = {SAME_KIND.get(k, k) for k in pushed}
    for place, kind in enumerate(results, 1):
        kind = SAME_KIND.get(kind, kind)
        if kind and kind != "v" and pushed and "v" not in pushed and kind not in pushed:
            problems.append(f"result {place} is labelled '{results[place - 1]}' but the binding pushes "
                            f"{'/'.join(sorted(pushed))}")
    labelled = len([r for r in entry["returns"].split(",") if r.strip()])
    if counts is not None and "..." not in entry["returns"] and labelled != max(counts):
        problems.append(f"{labelled} results labelled but the binding returns "
                        f"{' or '.join(str(c) for c in sorted(counts))}")
    return problems


# How the engine hands an event its arguments: a count of numbers, or a
# message whose arguments follow the event's name.
SENDERS = re.compile(r"\b(?:SendToUser|SendEventToAIModels)\(\s*(\"on\w+\"|\w+)\s*,\s*([\w\s\*\+]+?)\s*,")
MESSAGE_KINDS = {"Number": "n", "Object": "h", "String": "s", "Boolean": "b"}


def constant_value(expression, text):
    """An integer expression of literals and the file's named constants; None otherwise."""
    def value(word):
        if word.isdigit():
            return word
        found = re.search(r"\bconst\s+\w+\s+" + word + r"\s*=\s*(\d+)\s*;", text)
        return found.group(1) if found else None
    words = re.findall(r"\w+", expression)
    values = [value(w) for w in words]
    if None in values or re.sub(r"[\w\s\*\+]", "", expression):
        return None
    for word, number in zip(words, values):
        expression = re.sub(r"\b" + word + r"\b", number, expression)
    return eval(expression)  # digits, blanks, * and + only


def sent_arguments(texts):
    """{handler: kinds of the arguments the engine sends with it} for each
    event whose arguments the sources show: numbers counted at the call, or a
    message built after the name (in a forwarding routine, or in the file that
    names the event as a constant)."""
    sent = {}
    for text in texts.values():
        text = COMMENT.sub("", text)
        names = dict(re.findall(r"const\s+char\s*\*\s*const\s+(\w+)\s*=\s*\"(on\w+)\"", text))
        for match in SENDERS.finditer(text):
            count = constant_value(match.group(2), text)
            name = match.group(1).strip('"') if match.group(1).startswith('"') else None
            if count is not None and name:
                sent.setdefault(name, set()).add(("n" * count, "user"))
        # Routines that take the event's name and send it: what they give every name.
        for routine in re.finditer(r"\b(\w+)\(const char\s*\*\s*(\w+)[,)][^;{]*\{", text):
            if routine.group(1) in ("SendToUser", "SendEventToAIModels"):
                continue  # counted at their calls
            body = body_at(text, routine.end() - 1)
            kinds = message_after(body, routine.group(2))
            numbers = re.search(r"SendEventToAIModels\(\s*" + routine.group(2) + r"\s*,\s*(\d+)\s*,", body)
            if numbers:
                kinds = ("n" * int(numbers.group(1)), "user")
            if kinds is None:
                continue
            for other in texts.values():
                for call in re.finditer(r"\b" + routine.group(1) + r"\(\s*\"(on\w+)\"", other):
                    sent.setdefault(call.group(1), set()).add(kinds)
        # A file that names its events as constants and builds one message.
        built = re.search(r"PushMessageArgumentString\(\s*(\w+)\s*\)", text)
        if names and built and built.group(1) not in names:
            kinds = message_after(text, built.group(1))
            for name in names.values():
                sent.setdefault(name, set()).add(kinds)
    return sent


def message_after(body, name):
    """The kinds of the message arguments pushed after the name, and whose
    models the message goes to ("user", "object" or None); None without."""
    start = re.search(r"PushMessageArgumentString\(\s*" + name + r"\s*\)", body)
    if not start:
        return None
    rest = body[start.end():]
    end = re.search(r"\bSend\w*\(", rest)
    pushed = re.findall(r"PushMessageArgument(\w+)\(", rest[:end.start() if end else len(rest)])
    kind = re.match(r"[^;]*kKind(User|Object)Event", rest[end.start():]) if end else None
    return "".join(MESSAGE_KINDS.get(k, "v") for k in pushed), kind.group(1).lower() if kind else None


def check_handler_arguments(handlers, texts):
    """(checked, disagreements) of the handler file's arguments against what
    the engine sends with each event."""
    sent = sent_arguments(texts)
    checked, wrong = [], []
    for name, arguments, when in handlers:
        if name not in sent:
            continue
        checked.append(name)
        kinds, more = label_kinds(arguments)
        for given, models in sorted(sent[name], key=str):
            said = re.match(r"^(user|object) models:", when)
            if models and (not said or said.group(1) != models):
                wrong.append(f"{name}: the engine calls it in {models} models, which its line does not begin with")
            fixed = len(kinds)
            if len(given) < fixed or (len(given) > fixed and not more):
                wrong.append(f"{name}: {fixed} arguments listed but the engine sends {len(given)}")
                continue
            for place, (label, kind) in enumerate(zip(kinds, given), 1):
                if label and SAME_KIND.get(label, label) != kind and kind != "v":
                    wrong.append(f"{name}: argument {place} is listed '{label}' but the engine sends '{kind}'")
    return checked, wrong
