"""Reads what each script binding does with the Lua stack, from the package
sources, so that the manifests' argument and result labels can be held to it.

A label's first letter tells its kind (h handle, n number, s string, b
boolean, k constant, t table, v any value). For each binding this finds
which kinds it reads at which argument slot (through the shared readers,
following the helpers that take the state: the package's own, shared ones,
those handed over as function pointers, and the methods of reader objects
that keep the state), and, along each way through its body to a return, the
kind it pushes at each result place and how many values it returns. Slots
are followed where the source tells them: literals, parameters, locals
computed once, slots a helper gives back through a pointer, loop counters
over a known range, the case a switch on a known constant takes. The
defaults of a failed call (PushDefaults, nil) fill their places without
saying what kind belongs there. A label that nothing read or pushed can be
held to is no pass: the check names it as one it cannot follow.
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
    # Any value: the binding itself tells the kinds apart. A test of the
    # kind ('~') stands for any value only where nothing reads the slot.
    "ReadArgument": "v", "lua_type": "~", "StoreVariable": "v", "StoreEnvironmentValue": "v",
    "ReturnVariableStored": "v",
}
# The shared pushers of one value and its kind; helpers that push several
# (PushVector3, PushUnitColor) are followed through their own bodies. The
# defaults of a failed call (PushDefaults, nil) are no evidence of a result's
# kind: they hold a place ('?'). Values pushed a number of times only the
# run knows stand as one item: '*' and the kinds pushed there.
PUSHERS = {
    "PushNumber": "n", "PushInteger": "n", "PushUnsigned": "n", "lua_pushnumber": "n",
    "PushText": "s", "lua_pushstring": "s", "lua_pushlstring": "s",
    "PushBoolean": "b", "lua_pushboolean": "b",
    "PushHandle": "h", "lua_pushlightuserdata": "h",
    "PushVariable": "v", "lua_pushvalue": "v",
    "lua_pushnil": "?", "PushNativeResults": "*",
}
NO_EVIDENCE, UNKNOWN_COUNT, POPPED, TESTED = "?", "*", "-", "~"
# Beyond this many ways through a binding it is left unchecked.
MAX_WAYS = 256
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
    """{name: [(file, parameters, body)]} of every function taking the Lua
    state first (a binding that reads nothing may leave it unnamed), and of
    each method of a reader object (reader_objects) as a function named
    <Struct>__<method> taking the state first."""
    texts = {path: COMMENT.sub("", text) for path, text in texts.items()}
    found, objects = {}, {}
    for path, text in texts.items():
        for name, (member, methods) in reader_objects(text).items():
            objects[name] = member
            for method, (parameters, body) in methods.items():
                body = object_calls(body, name, "(*this)", member)
                body = re.sub(r"(?<![\w.>:])(" + "|".join(methods) + r")\s*\(",
                              lambda m: f"{name}__{m.group(1)}({member}, ", body)
                found.setdefault(f"{name}__{method}", []).append((path, [member] + parameters, body))
    for path, text in texts.items():
        for match in DEFINITION.finditer(text):
            parameters = [p.strip() for p in split_arguments(match.group(2)) if p.strip()]
            if not parameters or not re.match(r"^lua_State\s*\*\s*\w*$", parameters[0]):
                continue
            names = [re.findall(r"\w+", re.sub(r"\(.*?\)\s*(const)?$", "", p.split("=")[0]))[-1] for p in parameters]
            body = body_at(text, match.end() - 1)
            for name, member in objects.items():
                for declared in re.finditer(r"\b" + name + r"\s+(\w+)\s*[{(]\s*(\w+)\s*[})]", body):
                    body = object_calls(body, name, declared.group(1), declared.group(2))
            found.setdefault(match.group(1), []).append((path, names, body))
    return found


# A struct or class that keeps the Lua state as a member and reads through
# it in its methods (the math package's Arguments: a[1], a.Vector(4)).
READER_OBJECT = re.compile(r"\b(?:struct|class)\s+(\w+)\s*(?::[^{;]*)?\{")
METHOD = re.compile(r"[\w:<>&\*]+\s+(operator\s*\[\]|\w+)\s*\(([^()]*)\)\s*(?:const\s*)?(?:override\s*)?\{")
KEYWORDS = {"if", "for", "while", "switch", "return", "else", "do"}


def reader_objects(text):
    """{struct: (its state member, {method: (parameters, body)})} of the
    text's reader objects; operator[] is the method 'at'."""
    objects = {}
    for match in READER_OBJECT.finditer(text):
        body = body_at(text, match.end() - 1)
        member = re.search(r"^\s*lua_State\s*\*\s*(\w+)\s*;", body, re.M)
        if not member:
            continue
        methods = {}
        for method in METHOD.finditer(body):
            if method.group(1) in KEYWORDS:
                continue
            name = "at" if method.group(1).startswith("operator") else method.group(1)
            parameters = [re.findall(r"\w+", p.split("=")[0])[-1] for p in split_arguments(method.group(2)) if p.strip()]
            methods[name] = (parameters, body_at(body, method.end() - 1))
        objects[match.group(1)] = (member.group(1), methods)
    return objects


def object_calls(body, name, variable, state):
    """The body with the reader object's uses (variable[slot],
    variable.Method(...)) written as calls of its methods with the state."""
    body = re.sub(re.escape(variable) + r"\s*\.\s*(\w+)\s*\(\s*(\)?)",
                  lambda m: f"{name}__{m.group(1)}({state}" + (")" if m.group(2) else ", "), body)
    out, at = [], 0
    for index in re.finditer(r"(?<![\w.>])" + re.escape(variable) + r"\s*\[", body):
        if index.start() < at:
            continue
        depth, end = 1, index.end()
        while end < len(body) and depth:
            depth += {"[": 1, "]": -1}.get(body[end], 0)
            end += 1
        out += [body[at:index.start()], f"{name}__at({state}, {body[index.end():end - 1]})"]
        at = end
    return "".join(out) + body[at:]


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
    for callee, arguments, arm, _, _ in call_spans(body, state):
        yield callee, arguments, arm


def call_spans(body, state):
    """As calls, with each call's argument text after the state and where the
    call ends."""
    for match in re.finditer(r"\b(\w+)\s*(?:<[^<>()]*(?:<[^<>()]*>[^<>()]*)*>)?\s*\(\s*" + state + r"\b\s*([,)])", body):
        arguments, i = [], match.end()
        if match.group(2) == ",":
            depth = 0
            while i < len(body) and (depth or body[i] != ")"):
                depth += {"(": 1, ")": -1}.get(body[i], 0)
                i += 1
            arguments = split_arguments(body[match.end():i])
        statement = re.split(r"[;{}]", body[:match.start()])[-1]
        yield match.group(1), arguments, arm_of(statement), body[match.end():i], i + 1


def arm_of(before):
    """(condition, whether the call is in the arm taken when it holds) of the
    innermost ?: in whose arm a call written after the text stands; None
    outside any."""
    depth, colon, blocked, at = 0, False, False, len(before) - 1
    while at >= 0:
        c = before[at]
        if c in ")]":
            depth += 1
        elif c in "([":
            if depth:
                depth -= 1
            else:  # out to the enclosing expression
                colon = blocked = False
        elif depth == 0 and c == "," and not blocked:
            blocked = True
        elif depth == 0 and c == ":" and not blocked:
            if at > 0 and before[at - 1] == ":":
                at -= 1
            else:
                colon = True
        elif depth == 0 and c == "?" and not blocked:
            return condition_before(before[:at]), not colon
        at -= 1
    return None


def condition_before(text):
    """The condition of a ?: that ends the text: back to an enclosing
    bracket, a comma, an assignment or a return."""
    depth, at = 0, len(text) - 1
    while at >= 0:
        c = text[at]
        if c in ")]":
            depth += 1
        elif c in "([":
            if not depth:
                break
            depth -= 1
        elif depth == 0 and c == ",":
            break
        elif depth == 0 and c == "=" and (at == 0 or text[at - 1] not in "=!<>") and text[at + 1:at + 2] != "=":
            break
        at -= 1
    return re.sub(r"^\s*return\b", "", text[at + 1:]).strip()


def outer_parts(text, separators):
    """The text cut at each separator outside brackets: [part, separator,
    part, ...]; a scope's '::' and the arrows of '->' are no separators."""
    parts, depth, start, at = [], 0, 0, 0
    while at < len(text):
        c = text[at]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0:
            found = next((s for s in separators if text.startswith(s, at)), None)
            if found and not (found in ("-", "+") and (text.startswith("->", at) or text.startswith("++", at)
                                                       or text.startswith("--", at))):
                parts += [text[start:at].strip(), found]
                at += len(found)
                start = at
                continue
        at += 1
    return parts + [text[start:].strip()]


def unwrapped(text):
    """The expression without parentheses around the whole of it, and
    without a cast to an integer type."""
    text = (text or "").strip()
    while True:
        cast = re.match(r"^static_cast<\s*(?:const\s+)?(?:u?int\w*|size_t|bool)\s*>\s*\((.*)\)$", text, re.S)
        if cast and balanced(cast.group(1)):
            text = cast.group(1).strip()
        elif text.startswith("(") and text.endswith(")") and balanced(text[1:-1]):
            text = text[1:-1].strip()
        else:
            return text


def balanced(text):
    depth = 0
    for c in text:
        depth += {"(": 1, ")": -1}.get(c, 0)
        if depth < 0:
            return False
    return depth == 0


def evaluate(expression, bound):
    """An integer expression: literals and bound parameters or locals joined
    by + and -, or a ?: whose condition decide tells; None otherwise."""
    text = unwrapped(expression)
    choice = split_choice(text)
    if choice:
        decided = decide(choice[0], bound)
        return None if decided is None else evaluate(choice[1] if decided else choice[2], bound)
    parts = outer_parts(text, ("+", "-"))
    if len(parts) > 1:
        total, sign = 0, 1
        for part in parts:
            if part in ("+", "-"):
                sign = 1 if part == "+" else -1
                continue
            value = evaluate(part, bound) if part else 0
            if value is None:
                return None
            total += sign * value
        return total
    if text.isdigit():
        return int(text)
    value = {"true": 1, "false": 0, "nullptr": 0}.get(text, bound.get(text))
    return int(value) if isinstance(value, (bool, int)) else None


# Named constants of this codebase start with k and a capital: two names
# compare as the same value only when they are the same name.
CONSTANT = re.compile(r"^(?:\w+::)*(k[A-Z]\w*)$")


def value_of(expression, bound, functions=()):
    """What an argument hands a helper: an integer (evaluate), a named
    constant ('kName'), a function ('&Name' or a bound function parameter:
    ('function', name)) or a local's address (('address', local)); None
    when this cannot tell."""
    number = evaluate(expression, bound)
    if number is not None:
        return number
    text = unwrapped(expression)
    constant = CONSTANT.match(text)
    if constant:
        return constant.group(1)
    if text in bound and bound[text] is not None and not isinstance(bound[text], int):
        return bound[text]
    named = re.match(r"^&?\s*(?:\w+::)*(\w+)$", text)
    if named and named.group(1) in functions:
        return ("function", named.group(1))
    if named and text.startswith("&"):
        return ("address", named.group(1))
    return None


class Binding:
    """What one binding reads and returns, followed through its helpers."""

    def __init__(self, functions, preferred):
        self.functions = functions
        self.preferred = preferred
        self.memo = {}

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
        return self.follow(name, bound or {}, depth, sure)[0]

    def follow(self, name, bound, depth, sure):
        """(what reads gives, {pointer parameter: the value the function
        leaves behind it}) for the function with the parameters bound."""
        found = self.pick(name)
        if not found or depth > 6:
            return {}, {}
        key = ("reads", name, tuple(sorted(bound.items(), key=str)), sure)
        if key not in self.memo:
            self.memo[key] = ({}, {})  # a helper that calls itself is not followed
            _, names, body = found
            reader = Reads(self, name, names[0], depth, sure)
            going, _ = reader.run(Statements(literal_names(body)).parse(), dict(bound))
            ends = reader.ended + ([going] if going is not None else [])
            left = merge(ends) or {}
            self.memo[key] = (reader.slots, {parameter[1:]: value for parameter, value in left.items()
                                             if parameter.startswith("*")})
        return self.memo[key]

    def ways(self, name, bound=None, depth=0):
        """[(kinds pushed in order, count returned or None)] for each way
        through the function to a return, with the parameters bound; None
        when the function cannot be followed."""
        found = self.pick(name)
        if not found or depth > 6:
            return None
        key = (name, tuple(sorted((bound or {}).items())))
        if key not in self.memo:
            self.memo[key] = None  # a helper that calls itself is not followed
            _, names, body = found
            try:
                walk = Walk(self, name, names[0], bound or {}, depth)
                opened, returned, _ = walk.run(Statements(literal_names(body)).parse(), [()])
                # A void helper ends by falling off its end: what it pushed
                # is a way too (its count is never read).
                self.memo[key] = returned + [(way, 0) for way in opened]
            except TooManyWays:
                pass
        return self.memo[key]

    def loose_kinds(self, name, depth=0):
        """The kinds of the values the function and its helpers push, in no
        order: what is known of a function that cannot be followed."""
        found = self.pick(name)
        if not found or depth > 6:
            return set()
        kinds = set()
        for callee, _, _ in calls(STRING.sub('""', found[2]), found[1][0]):
            if callee in PUSHERS:
                kinds.update(PUSHERS[callee])
            elif callee in self.functions and callee != name:
                kinds |= self.loose_kinds(callee, depth + 1)
        return kinds & KIND_LETTERS


# The shared reader of arguments a binding takes and the engine has no use
# for: IgnoreArguments(state, first, "kinds") reads one argument of each kind
# named, from first on.
IGNORED = "IgnoreArguments"
# Loops over a known range are followed turn by turn up to this many turns.
MAX_TURNS = 32


def merge(envs):
    """The locals every one of the ways agrees on; None without a way."""
    envs = [env for env in envs if env is not None]
    if not envs:
        return None
    return {key: value for key, value in envs[0].items()
            if all(key in env and env[key] == value for env in envs[1:])}


class Reads:
    """Follows what one function reads, statement by statement, with its
    parameters bound and the locals it can tell: a slot computed once, a
    slot a helper gives back through a pointer, the counter of a loop over a
    known range, the case a switch on a bound value takes."""

    def __init__(self, binding, name, state, depth, sure):
        self.binding, self.name, self.state, self.depth, self.sure = binding, name, state, depth, sure
        self.slots = {}
        self.ended = []  # the locals at each return

    def add(self, slot, kind, certain):
        self.slots.setdefault(slot, {})
        self.slots[slot][kind] = self.slots[slot].get(kind, False) or certain

    def run(self, statement, env):
        """(the locals where the statement goes on, None when no way does;
        [the locals where it broke out])."""
        kind = statement[0]
        if kind == "block":
            broken = []
            for inner in statement[1]:
                if env is None:
                    break
                env, out = self.run(inner, env)
                broken += out
            return env, broken
        if kind == "expr":
            return self.text(statement[1], env), []
        if kind == "return":
            self.ended.append(self.text(statement[1], env))
            return None, []
        if kind == "break":
            return None, [env]
        if kind == "if":
            env = self.text(statement[1], env)
            decided = decide(statement[1], env)
            going, broken = [], []
            for arm, taken in ((statement[2], True), (statement[3], False)):
                if decided is None or decided == taken:
                    after, out = self.run(arm, dict(env)) if arm else (dict(env), [])
                    going, broken = going + [after], broken + out
            return merge(going), broken
        if kind == "loop":
            return self.loop(statement[1], statement[2], env), []
        if kind == "switch":
            return self.switch(statement[1], statement[2], env), []
        return env, []  # a label outside a switch

    def loop(self, body, header, env):
        parts = outer_parts(header, (";",))
        if len(parts) == 5:
            env = self.text(parts[0], env)
            counter = re.match(r"^(?:[\w:]+\s+)?(\w+)\s*=", parts[0])
            test = re.match(r"^(\w+)\s*(<=?)\s*(.+)$", parts[2])
            step = re.match(r"^(?:\+\+\s*(\w+)|(\w+)\s*\+\+)$", parts[4])
            first = env.get(counter.group(1)) if counter else None
            last = evaluate(test.group(3), env) if test else None
            if (isinstance(first, int) and last is not None and test.group(1) == counter.group(1)
                    and step and counter.group(1) in step.groups()):
                last += 1 if test.group(2) == "<=" else 0
                if last - first <= MAX_TURNS:
                    for turn in range(first, last):
                        env[counter.group(1)] = turn
                        after, broken = self.run(body, dict(env))
                        if after is None:
                            return merge(broken)
                        env = after
                    return env
            if counter:
                env.pop(counter.group(1), None)
        self.text(header, env)
        # Turned an unknown number of times: what each turn leaves may differ.
        after, broken = self.run(body, dict(env))
        return merge([env, after] + broken)

    def switch(self, body, condition, env):
        env = self.text(condition, env)
        value = value_of(condition, env)
        body = body[1] if body[0] == "block" else [body]
        labels = [(i, inner[1]) for i, inner in enumerate(body) if inner[0] == "label"]
        cases = [value_of(case, {}) for _, case in labels if case is not None]
        if value is None or any(case is None or type(case) is not type(value) for case in cases):
            starts, ends = [i for i, _ in labels], [env]
        else:
            starts = [i for i, case in labels if case is not None and value_of(case, {}) == value]
            starts = starts or [i for i, case in labels if case is None]
            ends = [] if starts else [env]
        for first in starts:
            after, broken = self.run(("block", body[first:]), dict(env))
            ends += [after] + broken
        return merge(ends)

    def text(self, text, env):
        """The locals after the text: its reads added, its assignments made."""
        if env is None:
            return None
        env = dict(env)
        for callee, arguments, arm in calls(text, self.state):
            certain = self.sure
            if arm:
                decided = decide(arm[0], env)
                if decided is not None and decided != arm[1]:
                    continue
                certain = certain and decided is not None
            target = env.get(callee)
            if isinstance(target, tuple) and target[0] == "function":
                callee = target[1]
            if callee in READERS:
                first = evaluate(arguments[0] if arguments else None, env)
                if first is not None:
                    for offset, kind in enumerate(READERS[callee]):
                        self.add(first + offset, kind, certain)
            elif callee == IGNORED:
                first = evaluate(arguments[0] if arguments else None, env)
                kinds = re.fullmatch(r'"(\w*)"', arguments[1].strip()) if len(arguments) > 1 else None
                if first is not None and kinds:
                    for offset, kind in enumerate(kinds.group(1)):
                        if kind in "hnsb":
                            self.add(first + offset, kind, certain)
            elif callee in self.binding.functions and callee != self.name:
                self.helper(callee, arguments, env, certain)
        return self.assign(text, env)

    def helper(self, callee, arguments, env, certain):
        helper = self.binding.pick(callee)
        if not helper:
            return
        inner = {}
        for parameter, argument in zip(helper[1][1:], arguments):
            value = value_of(argument, env, self.binding.functions)
            if value is None:
                certain = False
            else:
                inner[parameter] = value
        slots, left = self.binding.follow(callee, inner, self.depth + 1, certain)
        for slot, kinds in slots.items():
            for kind, read in kinds.items():
                self.add(slot, kind, read)
        # What the helper leaves behind a pointer to one of our locals.
        for parameter, value in inner.items():
            if isinstance(value, tuple) and value[0] == "address":
                if parameter in left and left[parameter] is not None:
                    env[value[1]] = left[parameter]
                else:
                    env.pop(value[1], None)

    def assign(self, text, env):
        declared = re.match(r"^(?:(?:const|static|constexpr)\s+)*[\w:<>]+(?:\s*[\*&]\s*|\s+)(\w+)\s*"
                            r"(?:=(?!=)\s*(.+)|\{(.*)\})$", text, re.S)
        assigned = re.match(r"^(\*?)\s*(\w+)\s*=(?!=)\s*(.+)$", text, re.S)
        stepped = re.match(r"^(?:\+\+\s*(\w+)|(\w+)\s*\+\+|(\w+)\s*\+=\s*(.+))$", text, re.S)
        if declared:
            value = value_of(declared.group(2) if declared.group(2) is not None else declared.group(3), env)
            env[declared.group(1)] = value
        elif assigned:
            name = assigned.group(1) + assigned.group(2)
            env[name] = value_of(assigned.group(3), env)
        elif stepped:
            name = next(n for n in (stepped.group(1), stepped.group(2), stepped.group(3)) if n)
            by = evaluate(stepped.group(4), env) if stepped.group(4) else 1
            env[name] = env[name] + by if isinstance(env.get(name), int) and by is not None else None
        return {key: value for key, value in env.items() if value is not None}



class TooManyWays(Exception):
    pass


def literal_names(body):
    """The body with its texts emptied, except the short words that name
    kinds (PushDefaults's), and its characters made harmless."""
    body = re.sub(r"'(?:[^'\\\n]|\\.)'", "0", body)
    return STRING.sub(lambda m: m.group(0) if re.fullmatch(r'"\w*"', m.group(0)) else '""', body)


class Statements:
    """A function body as nested statements: ('block', [...]), ('if',
    condition, then, else), ('loop', body, header), ('switch', body,
    condition), ('label', case), ('return', expression), ('break',),
    ('expr', text)."""

    def __init__(self, text):
        self.text, self.at = text, 0

    def parse(self):
        return ("block", self.block())

    def skip_blanks(self):
        while self.at < len(self.text) and self.text[self.at].isspace():
            self.at += 1

    def block(self):
        statements = []
        while True:
            self.skip_blanks()
            if self.at >= len(self.text):
                return statements
            if self.text[self.at] == "}":
                self.at += 1
                return statements
            statements.append(self.statement())

    def word(self):
        match = re.match(r"(if|else|for|while|do|switch|return|break|continue|case|default)\b", self.text[self.at:])
        return match.group(1) if match else None

    def statement(self):
        self.skip_blanks()
        if self.at >= len(self.text):
            return ("expr", "")
        if self.text[self.at] == "{":
            self.at += 1
            return ("block", self.block())
        word = self.word()
        if word:
            self.at += len(word)
        if word == "if":
            condition = self.parenthesised()
            then = self.statement()
            self.skip_blanks()
            other = None
            if self.word() == "else":
                self.at += len("else")
                other = self.statement()
            return ("if", condition, then, other)
        if word in ("for", "while"):
            header = self.parenthesised() if word == "for" else ""
            return ("loop", self.statement(), header)
        if word == "do":
            body = self.statement()
            self.skip_blanks()
            if self.word() == "while":
                self.at += len("while")
                self.parenthesised()
            self.until(";")
            return ("loop", body, "")
        if word == "switch":
            condition = self.parenthesised()
            return ("switch", self.statement(), condition)
        if word in ("case", "default"):
            case = self.until(":")
            return ("label", case if word == "case" else None)
        if word in ("break", "continue"):
            self.until(";")
            return ("break",) if word == "break" else ("expr", "")
        text = self.until(";")
        return ("return", text) if word == "return" else ("expr", text)

    def parenthesised(self):
        self.skip_blanks()
        if self.at >= len(self.text) or self.text[self.at] != "(":
            return ""
        start, depth = self.at, 0
        while self.at < len(self.text):
            depth += {"(": 1, ")": -1}.get(self.text[self.at], 0)
            self.at += 1
            if depth == 0:
                break
        return self.text[start + 1:self.at - 1].strip()

    def until(self, end):
        """The text up to end at the outer level (a scope's '::' is no ':'),
        past which the reading goes on."""
        start, depth = self.at, 0
        while self.at < len(self.text):
            c = self.text[self.at]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                if depth == 0:
                    break
                depth -= 1
            elif c == end and depth == 0 and not (end == ":" and self.text[self.at:self.at + 2] == "::"):
                self.at += 1
                return self.text[start:self.at - 1].strip()
            elif c == ":" and self.text[self.at:self.at + 2] == "::":
                self.at += 1
            self.at += 1
        return self.text[start:self.at].strip()


class Walk:
    """Follows the ways through one function with its parameters bound."""

    def __init__(self, binding, name, state, bound, depth):
        self.binding, self.name, self.state, self.bound, self.depth = binding, name, state, bound, depth

    def run(self, statement, ways):
        """(ways that go on, [(way, count)] returned, ways that broke out)."""
        kind = statement[0]
        if kind == "block":
            returned, broken = [], []
            for inner in statement[1]:
                if not ways:
                    break
                ways, back, out = self.run(inner, ways)
                returned += back
                broken += out
            return ways, returned, broken
        if kind == "expr":
            return self.extend(ways, self.pushed(statement[1])), [], []
        if kind == "return":
            return [], self.returned(ways, statement[1]), []
        if kind == "break":
            return [], [], ways
        if kind == "if":
            decided = decide(statement[1], self.bound)
            arms = [statement[2], statement[3]] if decided is None else [statement[2] if decided else statement[3]]
            opened, returned, broken = [], [], []
            for arm in arms:
                going, back, out = self.run(arm, ways) if arm else (ways, [], [])
                opened, returned, broken = opened + going, returned + back, broken + out
            return self.bounded(opened), returned, broken
        if kind == "loop":
            going, back, out = self.run(statement[1], [()])
            if any(going + out) or back:
                # Pushed a number of times this cannot tell.
                unknown = unplaced({letter for way in going + out + [way for way, _ in back]
                                    for item in way for letter in item})
                return [way + unknown for way in ways], [(way + unknown, count) for way in ways for _, count in back], []
            return ways, [], []
        if kind == "switch":
            body = statement[1][1] if statement[1][0] == "block" else [statement[1]]
            labels = [i for i, inner in enumerate(body) if inner[0] == "label"]
            opened = list(ways)  # no case taken
            returned = []
            for first in labels:
                going, back, out = self.run(("block", body[first:]), ways)
                opened, returned = opened + going + out, returned + back
            return self.bounded(opened), returned, []
        return ways, [], []  # a label outside a switch

    def bounded(self, ways):
        ways = list(dict.fromkeys(ways))
        if len(ways) > MAX_WAYS:
            raise TooManyWays()
        return ways

    def extend(self, ways, alternatives):
        return self.bounded([popped(way + more) for way in ways for more in alternatives])

    def pushed(self, text):
        """The alternative sequences of kinds the text pushes, in order."""
        found = list(call_spans(text, self.state))
        undecided = {arm[0] for _, _, arm, _, _ in found if arm and decide(arm[0], self.bound) is None}
        if len(undecided) > 1:
            return [unplaced(self.kinds_of(found))]
        alternatives = []
        # One ?: on a condition this cannot tell: each of its arms.
        for taken in (True, False) if undecided else (None,):
            ways, end = [()], -1
            for callee, arguments, arm, inside, stop in found:
                if stop <= end:
                    continue  # an argument of the call before, pushed with it
                end = stop
                if arm:
                    decided = decide(arm[0], self.bound)
                    if (decided if decided is not None else taken) != arm[1]:
                        continue
                if any(way for way in self.pushed(inside)):
                    # A function handed a pusher (a lambda): no telling the order.
                    nested = list(call_spans(inside, self.state))
                    ways = self.extend(ways, [unplaced(self.kinds_of([(callee, arguments)] + nested))])
                else:
                    ways = self.extend(ways, self.call(callee, arguments))
            alternatives += ways
        return self.bounded(alternatives)

    def kinds_of(self, found):
        return {kind for call in found for way in self.call(call[0], call[1]) for item in way for kind in item}

    def call(self, callee, arguments):
        if callee in PUSHERS:
            return [tuple(PUSHERS[callee])]
        if callee == "lua_pop":
            count = evaluate(arguments[0], self.bound) if arguments else None
            return [(POPPED,) * count] if count is not None else [unplaced()]
        if callee == "PushDefaults":
            kinds = re.fullmatch(r'"(\w*)"', arguments[0].strip()) if arguments else None
            return [(NO_EVIDENCE,) * len(kinds.group(1))] if kinds else [unplaced()]
        if callee in READERS or callee == self.name or callee not in self.binding.functions:
            return [()]
        helper = self.binding.pick(callee)
        if not helper:
            return [()]
        ways = self.binding.ways(callee, self.bind(helper, arguments), self.depth + 1)
        if ways is None:
            return [unplaced(self.binding.loose_kinds(callee))]
        return list(dict.fromkeys(way for way, _ in ways))

    def bind(self, helper, arguments):
        inner = {}
        for parameter, argument in zip(helper[1][1:], arguments):
            value = evaluate(argument, self.bound)
            if value is not None:
                inner[parameter] = value
        return inner

    def returned(self, ways, expression):
        wrapped = re.match(r"^check\.Return\((.*)\)$", expression, re.S)
        if wrapped:
            expression = wrapped.group(1).strip()
        choice = split_choice(expression)
        if choice:
            decided = decide(choice[0], self.bound)
            arms = choice[1:] if decided is None else [choice[1] if decided else choice[2]]
            return [back for arm in arms for back in self.returned(ways, arm)]
        # A helper's own count comes with each of its ways.
        call = re.match(r"^(?:\w+::)*(\w+)\s*(?:<.*?>)?\s*\(\s*" + self.state + r"\b(.*)\)$", expression, re.S)
        arguments = split_arguments(call.group(2).lstrip(" ,")) if call else []
        if call and call.group(1) == "PushDefaults":
            return [(way + more, len(more) if counted(more) else None)
                    for way in ways for more in self.call("PushDefaults", arguments)]
        if call and call.group(1) not in PUSHERS and call.group(1) in self.binding.functions:
            helper = self.binding.pick(call.group(1))
            inner = self.binding.ways(call.group(1), self.bind(helper, arguments), self.depth + 1) if helper else None
            if inner is None or any(way for way in self.pushed(call.group(2))):
                # Not followed, or handed a pusher of its own.
                kinds = self.kinds_of(list(call_spans(expression, self.state)))
                counts = {count for _, count in inner} if inner is not None else {None}
                return [(way + unplaced(kinds), count) for way in ways for count in counts]
            return [(way + more, count) for way in ways for more, count in inner]
        count = evaluate(expression, self.bound)
        return [(way + more, count) for way in ways for more in self.pushed(expression)]


def split_choice(expression):
    """(condition, when true, when false) of an expression that is a ?: at
    its outer level; None otherwise."""
    depth, asked, at = 0, None, 0
    while at < len(expression):
        c = expression[at]
        if expression.startswith("::", at):
            at += 2
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0 and c == "?":
            if asked is None:
                asked, nested = at, 0
            else:
                nested += 1
        elif depth == 0 and c == ":" and asked is not None:
            if nested == 0:
                return expression[:asked].strip(), expression[asked + 1:at].strip(), expression[at + 1:].strip()
            nested -= 1
        at += 1
    return None


def popped(way):
    """The way with each value a pop took away removed; a pop of what came
    before the way waits at its start for the way it continues."""
    kept = []
    for item in way:
        if item != POPPED or not kept or kept[-1] == POPPED:
            kept.append(item)
        elif counted(kept[-1:]):
            kept.pop()
        else:
            kept.append(unplaced()[0])
    return tuple(kept)


def unplaced(kinds=()):
    """The item of values pushed a number of times only the run knows."""
    return (UNKNOWN_COUNT + "".join(sorted(set(kinds) & KIND_LETTERS)),)


def counted(way):
    """Whether every value of the way has its place."""
    return not any(item.startswith(UNKNOWN_COUNT) or item == POPPED for item in way)


def decide(condition, bound):
    """True or false when the condition can be told from what is bound: a
    value or its negation, two values compared, && and || of such."""
    text = unwrapped(condition)
    for joiner in ("||", "&&"):
        parts = outer_parts(text, (joiner,))
        if len(parts) > 1:
            told = [decide(part, bound) for part in parts[::2]]
            if joiner == "||":
                return True if True in told else (False if all(t is False for t in told) else None)
            return False if False in told else (True if all(told) else None)
    if text.startswith("!") and not text.startswith("!="):
        inner = decide(text[1:], bound)
        return None if inner is None else not inner
    for operator in ("==", "!=", "<=", ">=", "<", ">"):
        parts = outer_parts(text, (operator,))
        if len(parts) == 3 and not any(other in text for other in ("<<", ">>", "->")):
            left, right = value_of(parts[0], bound), value_of(parts[2], bound)
            if left is None or right is None:
                return None
            if operator in ("==", "!="):
                if type(left) is not type(right):
                    return None
                return (left == right) == (operator == "==")
            if not (isinstance(left, int) and isinstance(right, int)):
                return None
            return {"<=": left <= right, ">=": left >= right, "<": left < right, ">": left > right}[operator]
    value = value_of(text, bound)
    if isinstance(value, int):
        return bool(value)
    if isinstance(value, tuple):
        return True  # a function or an address is never null
    return None


def label_kinds(text):
    """The kind letter of each label in order ('' for a label that names none),
    and whether the list ends with '...' (any further values)."""
    labels, more = labels_of(text)
    return [kind for _, kind in labels], more


def labels_of(text):
    """(name, kind letter) of each label in order, and whether the list ends
    with '...'."""
    labels, more = [], False
    for label in [part.strip() for part in text.split(",")]:
        if not label:
            continue
        if label == "...":
            more = True
            break
        letter = label.lstrip("[")[:1]
        name = label.lstrip("[").split("=")[0].strip().rstrip("]")
        labels.append((name, letter if letter in KIND_LETTERS and len(name) > 1 and name[1:2].isupper() else ""))
    return labels, more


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
            if entry.get("empty") or (entry["flags"] & 1 and not entry["arguments"] and not entry["results"]):
                continue
            name = f"{package['name']}.{entry['name']}"
            wrong += [f"{name}: {problem}" for problem in check_entry(binding, entry)]
            if binding.pick(re.sub(r"<.*", "", entry["binding"])):
                checked.append(name)
    return checked, wrong


def check_entry(binding, entry):
    """What disagrees in one entry's labels, or cannot be followed."""
    bound = re.sub(r"<.*", "", entry["binding"])
    # One whose ways cannot be followed is held to the kinds it pushes at all.
    ways = binding.ways(bound)
    if ways is None:
        ways = [(unplaced(binding.loose_kinds(bound)), None)]
    return compare(entry, binding.reads(bound), ways)


def compare(entry, slots, ways):
    problems = []
    labels, more = labels_of(entry["arguments"])
    kinds = [kind for _, kind in labels]
    # A label the binding reads nothing at could say anything: a failure too.
    problems += [f"argument {slot} ({name}) cannot be followed"
                 for slot, (name, kind) in enumerate(labels, 1) if kind and slot not in slots]
    for slot in sorted(slots):
        read = {SAME_KIND.get(k, k) for k in slots[slot] if k != TESTED} or {"v"}
        if slot > len(kinds):
            if not more and "v" not in read and any(slots[slot].values()):
                problems.append(f"argument {slot} is read ({'/'.join(sorted(read))}) but has no label")
            continue
        label = SAME_KIND.get(kinds[slot - 1], kinds[slot - 1])
        if label and label != "v" and "v" not in read and label not in read:
            problems.append(f"argument {slot} is labelled '{kinds[slot - 1]}' but read as "
                            f"{'/'.join(sorted(read))}")
    return problems + compare_results(entry["results"], ways)


def compare_results(labels, ways):
    """The result labels against the ways through the binding: each label's
    kind against what the ways that push all they return push at its place
    (or, where none says, anywhere), and their count against what the ways
    return, defaults aside."""
    problems = []
    # A way whose values cannot be placed may push anything anywhere: places
    # are told only when every way can be followed value by value.
    exact = all(count is not None and len(way) == count and counted(way) for way, count in ways)
    anywhere = {kind for way, _ in ways for item in way for kind in item if kind in KIND_LETTERS}
    results, _ = labels_of(labels)
    for place, (name, label) in enumerate(results, 1):
        kind = SAME_KIND.get(label, label)
        there = {way[place - 1] for way, _ in ways if exact and place <= len(way) and way[place - 1] in KIND_LETTERS}
        pushed = there or anywhere
        if kind and not pushed:
            problems.append(f"result {place} ({name}) cannot be followed")
        if kind and kind != "v" and pushed and "v" not in pushed and kind not in pushed:
            problems.append(f"result {place} is labelled '{label}' but the binding pushes "
                            f"{'/'.join(sorted(pushed))}{' there' if there else ''}")
    counts = [count for _, count in ways]
    # What a failed call pushes in their place says nothing of the results.
    told = {count for way, count in ways if not way or any(kind != NO_EVIDENCE for kind in way)} or set(counts)
    labelled = len([r for r in labels.split(",") if r.strip()])
    if counts and None not in counts and "..." not in labels and labelled != max(told):
        problems.append(f"{labelled} results labelled but the binding returns "
                        f"{' or '.join(str(c) for c in sorted(told))}")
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
    # Every call that names an event first, by the routine called: looked up
    # per routine below rather than searched for in every file again. The
    # literal tests skip the files that a pattern cannot match (most of the
    # engine) before the slower scans.
    calls = {}
    for other in texts.values():
        if '"on' not in other:
            continue
        for call in re.finditer(r"\b(\w+)\(\s*\"(on\w+)\"", other):
            calls.setdefault(call.group(1), []).append(call.group(2))
    for text in texts.values():
        if not any(word in text for word in ('"on', "SendToUser(", "SendEventToAIModels(", "(const char")):
            continue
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
            for name in calls.get(routine.group(1), ()):
                sent.setdefault(name, set()).add(kinds)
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
