#!/usr/bin/python3
"""Writes the page as one file: index.html with its style sheet and its two scripts (the module,
its WebAssembly inside, and the page's own) put in place of the links to them.

Usage: single_file.py INDEX_HTML STYLE_CSS MODULE_JS APP_JS OUT_HTML
"""
import sys


def inline_script(text):
    # Inside <script>, only "</script" (in any case) could end the element early.
    return "<script>\n" + text.replace("</script", "<\\/script").replace(
        "</SCRIPT", "<\\/SCRIPT") + "\n</script>"


def main():
    index, style, module, app, out = sys.argv[1:6]
    read = lambda path: open(path, encoding="utf-8").read()
    page = read(index)
    pieces = {
        '<link rel="stylesheet" href="style.css">': "<style>\n" + read(style) + "</style>",
        '<script src="kxweb.js"></script>': inline_script(read(module)),
        '<script src="app.js"></script>': inline_script(read(app)),
    }
    for link, content in pieces.items():
        if page.count(link) != 1:
            sys.exit("single_file.py: %s is not in %s once" % (link, index))
        page = page.replace(link, content)
    with open(out, "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main()
