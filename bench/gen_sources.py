"""Writes the sources of the compile benchmark: one file of 20,000 lines in
Vyn and the same functions in Lua and in Python.

The functions cycle through three shapes of everyday script code (integer
arithmetic with a branch and a call, string work, a mapping filled in a
loop), each with a block comment, so that the file reads like a mudlib
source rather than a list of one kind of line. The Lua file has the same
lines as the Vyn file; the Python file has the same statements, without the
declaration and closing-brace lines that Python does not write.
"""
import os

VYN_LINES = 20000


def vyn_function(k):
    """The lines of function k in Vyn."""
    shape = k % 3
    if shape == 0:
        if k >= 3:
            tail = "    return f_%d(y, x %% 7);" % (k - 3)
        else:
            tail = "    return x + y;"
        return [
            "/*",
            " * f_%d: combines two numbers into a score." % k,
            " * a and b may be any integers.",
            " */",
            "int f_%d(int a, int b) {" % k,
            "    int x, y;",
            "",
            "    x = a * 3 + %d;" % k,
            "    y = b - x;",
            "    if (x > y) {",
            "        return x - y;",
            "    }",
            tail,
            "}",
            "",
        ]
    if shape == 1:
        return [
            "/*",
            " * name_%d: a label made from a prefix and a number." % k,
            " * The label is cut to ten characters.",
            " */",
            "string name_%d(string prefix, int n) {" % k,
            "    string s;",
            "",
            '    s = prefix + ":" + n;',
            "    if (strlen(s) > 10) {",
            "        s = s[0..9];",
            "    }",
            '    return s + "%d";' % k,
            "}",
            "",
        ]
    return [
        "/*",
        " * table_%d: a small mapping of counts." % k,
        " * n is the number of extra entries.",
        " */",
        "mapping table_%d(int n) {" % k,
        "    mapping m;",
        "    int i;",
        "",
        '    m = ([ "a" : n, "b" : n + %d ]);' % k,
        "    for (i = 0; i < n; i++) {",
        '        m["c" + i] = i * %d;' % k,
        "    }",
        "    return m;",
        "}",
        "",
    ]


def lua_function(k):
    """Function k in Lua, line for line as in Vyn."""
    shape = k % 3
    if shape == 0:
        if k >= 3:
            tail = "    return M.f_%d(y, x %% 7)" % (k - 3)
        else:
            tail = "    return x + y"
        return [
            "--[[",
            "  f_%d: combines two numbers into a score." % k,
            "  a and b may be any integers.",
            "]]",
            "function M.f_%d(a, b)" % k,
            "    local x, y",
            "",
            "    x = a * 3 + %d" % k,
            "    y = b - x",
            "    if x > y then",
            "        return x - y",
            "    end",
            tail,
            "end",
            "",
        ]
    if shape == 1:
        return [
            "--[[",
            "  name_%d: a label made from a prefix and a number." % k,
            "  The label is cut to ten characters.",
            "]]",
            "function M.name_%d(prefix, n)" % k,
            "    local s",
            "",
            '    s = prefix .. ":" .. n',
            "    if #s > 10 then",
            "        s = s:sub(1, 10)",
            "    end",
            '    return s .. "%d"' % k,
            "end",
            "",
        ]
    return [
        "--[[",
        "  table_%d: a small mapping of counts." % k,
        "  n is the number of extra entries.",
        "]]",
        "function M.table_%d(n)" % k,
        "    local m",
        "    local i",
        "",
        "    m = { a = n, b = n + %d }" % k,
        "    for i = 0, n - 1 do",
        '        m["c" .. i] = i * %d' % k,
        "    end",
        "    return m",
        "end",
        "",
    ]


def python_function(k):
    """Function k in Python: the same statements."""
    shape = k % 3
    if shape == 0:
        if k >= 3:
            tail = "    return f_%d(y, x %% 7)" % (k - 3)
        else:
            tail = "    return x + y"
        return [
            "#",
            "# f_%d: combines two numbers into a score." % k,
            "# a and b may be any integers.",
            "#",
            "def f_%d(a, b):" % k,
            "    x = a * 3 + %d" % k,
            "    y = b - x",
            "    if x > y:",
            "        return x - y",
            tail,
            "",
        ]
    if shape == 1:
        return [
            "#",
            "# name_%d: a label made from a prefix and a number." % k,
            "# The label is cut to ten characters.",
            "#",
            "def name_%d(prefix, n):" % k,
            '    s = prefix + ":" + str(n)',
            "    if len(s) > 10:",
            "        s = s[0:10]",
            '    return s + "%d"' % k,
            "",
        ]
    return [
        "#",
        "# table_%d: a small mapping of counts." % k,
        "# n is the number of extra entries.",
        "#",
        "def table_%d(n):" % k,
        '    m = {"a": n, "b": n + %d}' % k,
        "    for i in range(n):",
        '        m["c" + str(i)] = i * %d' % k,
        "    return m",
        "",
    ]


def generate(directory, vyn_copies):
    """Writes big_0.c .. big_<vyn_copies - 1>.c (one fresh file per timed
    load, since a loaded object is not compiled again), big.lua and big.py
    into directory. Returns the number of functions and the line counts."""
    header = "Generated by bench/gen_sources.py for the compile benchmark."
    vyn = ["// " + header, ""]
    lua = ["-- " + header, "local M = {}", ""]
    py = ["# " + header, ""]
    k = 0
    while True:
        lines = vyn_function(k)
        if len(vyn) + len(lines) > VYN_LINES:
            break
        vyn += lines
        lua += lua_function(k)
        py += python_function(k)
        k += 1
    # Fill up to exactly VYN_LINES with comment lines, the same in all three.
    while len(vyn) < VYN_LINES:
        vyn.append("// end of the generated functions")
        lua.append("-- end of the generated functions")
        py.append("# end of the generated functions")
    lua.append("return M")

    os.makedirs(directory, exist_ok=True)
    vyn_text = "\n".join(vyn) + "\n"
    for copy in range(vyn_copies):
        write(os.path.join(directory, "big_%d.c" % copy), vyn_text)
    write(os.path.join(directory, "big.lua"), "\n".join(lua) + "\n")
    write(os.path.join(directory, "big.py"), "\n".join(py) + "\n")
    return {"functions": k, "vyn": len(vyn), "lua": len(lua), "python": len(py)}


def write(path, text):
    """Writes text unless the file already holds exactly it."""
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)


if __name__ == "__main__":
    import sys

    print(generate(sys.argv[1] if len(sys.argv) > 1 else "gen", 1))
