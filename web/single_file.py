#!/usr/bin/python3
"""Writes the page's script and the page as one file.

  single_file.py bundle ENTRY_JS OUT_JS
    The page's ES modules (ENTRY_JS and what it imports, from its folder) as one classic
    script: each module's body in a function of its own, in the order of their imports, its
    exports handed to the modules that import them. A classic script runs where modules do not
    (a page opened from disk), so the page can say what is wrong there.

  single_file.py worker MODULE_JS WORKER_JS OUT_JS
    The module's thread's script as one file: the module (its WebAssembly inside) and then the
    worker's own script (bundled), which the single file starts from a Blob URL.

  single_file.py page INDEX_HTML STYLE_CSS WORKER_JS APP_JS OUT_HTML
    index.html with its style sheet and its two scripts (the module's thread's, as text the page
    starts a worker from, and the page's own) put in place of the links to them.

The modules keep to a plain form the bundle relies on: imports are `import { a, b } from
"./name.js";` with no renaming, and exports are `export` in front of a top-level function,
class or const (never a let, whose later values an importer would not see).
"""
import os
import re
import sys

IMPORT = re.compile(r'^import\s*\{([^}]*)\}\s*from\s*"\./([A-Za-z0-9_]+)\.js";[ \t]*\n',
                    re.MULTILINE)
EXPORT = re.compile(r"^export\s+(?:async\s+function\*?|function\*?|class|const|let|var)\s+"
                    r"([A-Za-z_$][\w$]*)", re.MULTILINE)
EXPORT_KEYWORD = re.compile(r"^export\s+", re.MULTILINE)


def fail(text):
    sys.exit("single_file.py: " + text)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def parse(folder, name):
    text = read(os.path.join(folder, name + ".js"))
    imports = [(source, [n.strip() for n in names.split(",") if n.strip()])
               for names, source in IMPORT.findall(text)]
    body = IMPORT.sub("", text)
    if re.search(r"^\s*(import|export)\b(?!\s+(async\s+function|function|class|const|let|var)\s)",
                 body, re.MULTILINE):
        fail("%s.js: an import or export the bundle cannot take" % name)
    exports = EXPORT.findall(body)
    for match in re.finditer(r"^export\s+(let|var)\s+(\S+)", body, re.MULTILINE):
        fail("%s.js: export %s %s: export a const or a function" % (name, *match.groups()))
    return {"imports": imports, "exports": exports, "body": EXPORT_KEYWORD.sub("", body)}


def bundle(entry):
    folder, first = os.path.dirname(entry), os.path.basename(entry)[:-len(".js")]
    modules, order, visiting = {}, [], set()

    def visit(name, chain):
        if name in modules:
            return
        if name in visiting:
            fail("modules import each other: " + " -> ".join(chain + [name]))
        visiting.add(name)
        module = parse(folder, name)
        for source, _ in module["imports"]:
            visit(source, chain + [name])
        for source, names in module["imports"]:
            missing = [n for n in names if n not in modules[source]["exports"]]
            if missing:
                fail("%s.js imports %s, which %s.js does not export" %
                     (name, ", ".join(missing), source))
        visiting.discard(name)
        modules[name] = module
        order.append(name)

    visit(first, [])
    out = ['"use strict";\n// The page\'s script, made by single_file.py from its modules: %s.\n'
           % ", ".join(n + ".js" for n in order)]
    for name in order:
        module = modules[name]
        out.append("const %s_js = (() => {\n" % name)
        for source, names in module["imports"]:
            out.append("const { %s } = %s_js;\n" % (", ".join(names), source))
        out.append(module["body"].rstrip() + "\n")
        out.append("return { %s };\n})();\n" % ", ".join(module["exports"]))
    return "".join(out)


def inline_script(text):
    # Inside <script>, only "</script" (in any case) could end the element early.
    return "<script>\n" + re.sub("</(script)", r"<\\/\1", text, flags=re.IGNORECASE) + \
        "\n</script>"


WORKER_LINK = '<script id="kx-worker" type="text/plain" data-src="kxworker.js"></script>'


def page(index, style, worker, app, out):
    text = read(index)
    pieces = {
        '<link rel="stylesheet" href="style.css">': "<style>\n" + read(style) + "</style>",
        # Not run by the page: its text is the worker's script. The escape that keeps the text
        # inside the element is the same in the script it becomes.
        WORKER_LINK: inline_script(read(worker)).replace(
            "<script>", '<script id="kx-worker" type="text/plain">', 1),
        '<script src="app.js"></script>': inline_script(read(app)),
    }
    for link, content in pieces.items():
        if text.count(link) != 1:
            fail("%s is not in %s once" % (link, index))
        text = text.replace(link, content)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "bundle":
        text = bundle(sys.argv[2])
        with open(sys.argv[3], "w", encoding="utf-8") as f:
            f.write(text)
    elif len(sys.argv) == 5 and sys.argv[1] == "worker":
        with open(sys.argv[4], "w", encoding="utf-8") as f:
            f.write(read(sys.argv[2]).rstrip() + "\n" + read(sys.argv[3]))
    elif len(sys.argv) == 7 and sys.argv[1] == "page":
        page(*sys.argv[2:7])
    else:
        fail("usage: single_file.py bundle ENTRY_JS OUT_JS | worker MODULE_JS WORKER_JS OUT_JS | "
             "page INDEX_HTML STYLE_CSS WORKER_JS APP_JS OUT_HTML")


if __name__ == "__main__":
    main()
