#!/usr/bin/python3
"""The page in headless Chromium, used as a person uses it: the image built from the game list
equals the native kxappend's, byte for byte, with the same messages, after adding, reordering,
removing, renaming and key edits; picked files never overwrite each other; results are cleared,
problems shown before a download is offered; an image opened for editing builds back byte for
byte; the single file kxtools.html works opened from disk; the page fits a phone and works by
keyboard alone; memory does not grow over ten builds; and it asks nothing of any other origin.

Usage: web_test.py SITE_DIR NATIVE_BIN SAMPLES [--screenshot PNG]
"""
import base64
import functools
import http.server
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

import web_keep_checks
from web_editor_checks import editor_checks, press_keys
from web_plan_checks import plan_checks
from web_worker_checks import worker_checks


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        pass


def serve(site):
    handler = functools.partial(QuietHandler, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser(download_dir=None, width=1000):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--window-size=%d,1400" % width):
        options.add_argument(argument)
    if download_dir:
        options.add_experimental_option("prefs", {"download.default_directory": download_dir,
                                                  "download.prompt_for_download": False})
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    if download_dir:
        driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                               {"behavior": "allow", "downloadPath": download_dir})
    return driver


def downloaded(driver, link_id):
    """The bytes behind a download link."""
    script = """
        const done = arguments[arguments.length - 1];
        fetch(document.getElementById(arguments[0]).href)
            .then((r) => r.arrayBuffer())
            .then((b) => {
                let s = "";
                const a = new Uint8Array(b);
                for (let i = 0; i < a.length; i += 8192)
                    s += String.fromCharCode.apply(null, a.subarray(i, i + 8192));
                done(btoa(s));
            });
    """
    return base64.b64decode(driver.execute_async_script(script, link_id))


def awaited(driver, expression, *args):
    """The value of an async expression on the page (its `args` are the arguments given)."""
    script = """
        const done = arguments[arguments.length - 1];
        const args = [...arguments].slice(0, -1);
        (async () => (%s))().then(done, (e) => done({ failed: String(e) }));""" % expression
    return driver.execute_async_script(script, *args)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def in_persons_names(text, names):
    """The text with each path of `names` (where a path begins) replaced by its name."""
    if not names:
        return text
    pattern = "|".join(re.escape(p) for p in sorted(names, key=len, reverse=True))
    return re.sub("(?<![^\\s(\"'])(?:%s)" % pattern, lambda m: names[m.group(0)], text)


# The page's own folders as they would show in a message: a path that begins with one.
page_folder = re.compile(r"(?<![^\s(\"'])(?:\d+|rom|keys|image|games|database|out)/|/job|/files"
                         r"|the folder games")


def native_build(native, rom, games, keys=None, key_text=None, leaves=None):
    """The page's run by the native program: the ROM in rom/, the key file in keys/, game N in
    N/ under its file name (or the name in `leaves`). Its messages name the files as the page
    shows them: by the names they were picked under."""
    with tempfile.TemporaryDirectory() as work:
        os.makedirs(os.path.join(work, "rom"))
        os.makedirs(os.path.join(work, "keys"))
        shutil.copy(rom, os.path.join(work, "rom"))
        # The page always has a key file, empty when none was picked.
        data = open(keys, "rb").read() if keys else b""
        if key_text:
            if data and not data.endswith(b"\n"):
                data += b"\n"
            data += key_text.encode()
        write(os.path.join(work, "keys", "kxkeys.cfg"), data)
        args = [os.path.join(native, "kxappend"), "-i", "rom/" + os.path.basename(rom),
                "-k", "keys/kxkeys.cfg", "-o", "menu.gba"]
        names = {"rom/" + os.path.basename(rom): os.path.basename(rom),
                 "keys/kxkeys.cfg": os.path.basename(keys) if keys else "kxkeys.cfg"}
        for i, game in enumerate(games):
            leaf = leaves[i] if leaves else os.path.basename(game)
            os.makedirs(os.path.join(work, str(i + 1)))
            shutil.copy(game, os.path.join(work, str(i + 1), leaf))
            args.append("%d/%s" % (i + 1, leaf))
            names["%d/%s" % (i + 1, leaf)] = os.path.basename(game)
        # One pipe for both streams, in the order the program wrote them, as the page shows them.
        result = subprocess.run(args, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)
        image = os.path.join(work, "menu.gba")
        data = open(image, "rb").read() if os.path.exists(image) else None
        return in_persons_names(result.stdout, names), data


def drop_small_games(driver, names):
    """Drops games of 256 bytes on the page, game i's bytes all i % 251, under `names`."""
    driver.execute_script("""
        const files = new DataTransfer();
        arguments[0].forEach((name, i) => files.items.add(
            new File([new Uint8Array(256).fill(i % 251)], name)));
        document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: files,
                                                           bubbles: true, cancelable: true }));""",
                          names)


def record_names(image, rom_size):
    """The name fields of an image's records, in order."""
    names, pos = [], rom_size
    while pos + 36 <= len(image):
        length = struct.unpack_from("<I", image, pos)[0]
        names.append(image[pos + 4:pos + 15].rstrip(b" \0").decode("latin-1"))
        pos += 36 + length
        pos += (4 - (pos - rom_size) % 4) % 4
    return names


class Page:
    def __init__(self, driver, origin):
        self.driver, self.origin = driver, origin
        self.wait = WebDriverWait(driver, 60)

    def load(self, url=None):
        self.driver.get(url or self.origin + "/index.html")
        self.wait.until(expected_conditions.element_to_be_clickable((By.ID, "build")))

    def el(self, id_):
        return self.driver.find_element(By.ID, id_)

    def text(self, id_):
        return self.el(id_).get_attribute("textContent")

    def pick(self, id_, *paths):
        before = self.plans()
        self.el(id_).send_keys("\n".join(paths))
        self.wait.until(lambda d: self.plans() != before)

    def plans(self):
        return self.driver.find_element(By.TAG_NAME, "body").get_attribute("data-plans")

    def planned_afresh(self):
        """How many games the module loaded for the last plan (it keeps the others')."""
        return int(self.driver.find_element(By.TAG_NAME, "body").get_attribute(
            "data-planned-afresh"))

    def rows(self):
        return self.driver.find_elements(By.CSS_SELECTOR, "#game-list tbody tr")

    def row_data(self):
        # Read at once: the rows are drawn again whenever a plan comes back from the module.
        return [tuple(r) for r in self.driver.execute_script("""
            return [...document.querySelectorAll('#game-list tbody tr')].map((r) =>
                [r.dataset.name, r.dataset.kind, Number(r.dataset.bytes)]);""")]

    def open_details(self, *rows):
        """Opens the details of the rows (all when none are named), where their fields and
        buttons are, as a person clicks a row's details button."""
        for row in rows or range(len(self.rows())):
            toggle = self.rows()[row].find_element(By.CLASS_NAME, "toggle")
            if toggle.get_attribute("aria-expanded") != "true":
                toggle.click()

    def press(self, row, cls):
        before = self.plans()
        self.open_details(row)
        self.rows()[row].find_element(By.CLASS_NAME, cls).click()
        self.wait.until(lambda d: self.plans() != before)

    def fill(self, row, cls, value):
        self.open_details(row)
        field = self.rows()[row].find_element(By.CLASS_NAME, cls)
        before = self.plans()
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(value + Keys.TAB)
        self.wait.until(lambda d: self.plans() != before)

    def fail_a_build(self, games):
        """Build pressed with the module made to end its run as running out of memory does;
        waits until the page has said so and has a fresh module with its `games` rows again."""
        self.driver.execute_async_script("kxTest.failNextRun().then(arguments[0])")
        self.driver.execute_script("document.body.dataset.buildMs = ''")
        self.el("build").click()
        self.wait.until(lambda d: "too large for the memory" in self.text("log"))
        self.wait.until(lambda d: self.el("build").is_enabled() and len(self.rows()) == games)

    def build(self):
        self.driver.execute_script("document.body.dataset.buildMs = ''")
        self.el("build").click()
        self.wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute(
            "data-build-ms"))
        return self.text("log")

    def open_image(self, rom, image):
        """A fresh page with `rom` picked and `image` opened for editing."""
        self.load()
        self.pick("rom", rom)
        self.el("image").send_keys(image)
        before = self.plans()
        self.el("open").click()
        self.wait.until(lambda d: self.plans() != before)

    def problems(self):
        return [li.get_attribute("textContent")
                for li in self.driver.find_elements(By.CSS_SELECTOR, "#problems li")]


def main():
    site, native, samples = (os.path.abspath(a) for a in sys.argv[1:4])
    screenshot = sys.argv[sys.argv.index("--screenshot") + 1] if "--screenshot" in sys.argv else None
    server = serve(site)
    origin = "http://127.0.0.1:%d" % server.server_address[1]
    downloads = tempfile.mkdtemp()
    driver = browser(downloads)
    page = Page(driver, origin)
    passed, failed = 0, 0

    def check(what, ok, detail=""):
        nonlocal passed, failed
        if ok:
            passed += 1
            print("ok:", what)
        else:
            failed += 1
            print("FAILED:", what, detail)

    rom = os.path.join(samples, "bbc.gba")
    keys = os.path.join(samples, "kxkeys.cfg")
    games = [os.path.join(samples, name) for name in ("ROCKS.ssd", "Galaxy.ssd", "maze.uef")]
    work = tempfile.mkdtemp()
    try:
        # The samples, picked in two goes: the list holds all three, the image is native's.
        messages, image = native_build(native, rom, games, keys)
        page.load()
        page.pick("rom", rom)
        page.pick("keys", keys)
        page.pick("games", games[0])
        page.pick("games", *games[1:])
        check("each pick adds to the list, with the names, kinds and trimmed sizes of kxappend",
              page.row_data() == [("ROCKS", "ssd", 2304), ("Galaxy", "ssd", 3584),
                                  ("maze", "uef", 32917)], page.row_data())
        page.open_details()
        hits = [r.find_element(By.CSS_SELECTOR, ".keys-cell .hint").text for r in page.rows()]
        check("the key entries found are shown",
              hits[0] == "found under ROCKS.ssd" and hits[1].startswith("defaults")
              and hits[2] == "found under maze.uef", hits)
        rom_checks = page.text("rom-checks")
        check("the ROM's cartridge header check is shown next to it",
              "cartridge header is valid" in rom_checks, rom_checks)
        fit = int(page.el("fit").get_attribute("data-bytes"))
        log = page.build()
        check("the page shows kxappend's messages exactly", log == messages,
              repr(log) + " != " + repr(messages))
        check("the image is the native kxappend's, byte for byte",
              downloaded(driver, "download") == image)
        check("the fit bar showed the built image's size before Build",
              fit == len(image) and float(page.el("fit").get_attribute("value")) == len(image),
              (fit, len(image)))
        check("focus moves to the download", driver.switch_to.active_element == page.el("download"))
        summary = page.text("summary")
        check("the summary says games, bytes and share",
              summary.startswith("✓ Built: 3 games, 43,012 bytes") and "% of a 32 MiB" in summary,
              summary)
        listing = page.text("listing")
        check("the listing shows the games",
              all(name in listing for name in ("ROCKS", "Galaxy", "maze"))
              and "records found: 1 uef, 2 ssd" in listing, listing)
        def shows_no_folder(what, *names):
            shown = driver.execute_script("return document.body.innerText")
            found = page_folder.findall(shown)
            missing = [name for name in names if name not in shown]
            check(what + ": no folder of the page's own shows, the person's file names do",
                  not found and not missing, (found, missing, shown))

        shows_no_folder("a build", "(ROCKS.ssd)", "(Galaxy.ssd)", "(maze.uef)")
        if screenshot:
            driver.set_window_size(1280, 1150)
            driver.execute_script("window.scrollTo(0, 0)")
            driver.save_screenshot(screenshot)
            driver.set_window_size(1000, 1400)
        # A key entry that differs only in case is the one kxappend uses, and the row says so.
        folded_keys = os.path.join(work, "folded.cfg")
        with open(folded_keys, "w") as f:
            f.write("galaxy.ssd 1 2 3 4 5 6 7 8 9 0 5 6 7 8\n")
        page.pick("keys", folded_keys)
        hits = [r.find_element(By.CSS_SELECTOR, ".keys-cell .hint").text for r in page.rows()]
        check("a key entry that differs only in case is found as kxappend finds it",
              hits[1] == "found under galaxy.ssd", hits)
        page.pick("keys", keys)

        # Reorder, remove, rename and a key edit reach the image bytes.
        page.press(0, "down")
        check("moving a row down keeps focus on its button",
              driver.switch_to.active_element == page.rows()[1].find_element(By.CLASS_NAME,
                                                                             "down"))
        page.press(2, "up")
        order = [games[1], games[2], games[0]]
        page.build()
        check("moved rows change the record order in the image",
              downloaded(driver, "download") == native_build(native, rom, order, keys)[1])
        page.press(1, "remove")
        page.fill(0, "name", "Star Galaxy")
        plans_asked = lambda: driver.execute_script("return kxTest.asked('kx_plan')")
        asked_before = plans_asked()
        page.fill(1, "keys", "A S K L 0x0d 32 . 0x0c 0x04 0x03 1 2 3 4")
        check("a key edit is planned once", plans_asked() - asked_before == 1,
              plans_asked() - asked_before)
        check("the edited row shows the keys kxappend will store",
              page.rows()[1].find_element(By.CLASS_NAME, "keys").get_attribute("value")
              == "A S K L 0x0d 0x20 . 0x0c 0x04 0x03 1 2 3 4")
        page.build()
        expected = native_build(native, rom, [games[1], games[0]], keys,
                                key_text="ROCKS.ssd A S K L 0x0d 32 . 0x0c 0x04 0x03 1 2 3 4\n",
                                leaves=["Star Galaxy.ssd", "ROCKS.ssd"])[1]
        built = downloaded(driver, "download")
        check("removal, renaming and a key edit reach the image", built == expected)
        check("the renamed game is stored under its new name",
              record_names(built, 4096) == ["Star Galaxy", "ROCKS"], record_names(built, 4096))
        check("the keyboard configuration used is offered",
              b"ROCKS.ssd A S K L" in downloaded(driver, "keys-download"))
        # Renamed, the edited game keeps its keys: its line is written under its new name.
        page.fill(1, "name", "RocksTwo")
        check("an edited game renamed keeps its edited keys",
              page.rows()[1].find_element(By.CLASS_NAME, "keys").get_attribute("value")
              == "A S K L 0x0d 0x20 . 0x0c 0x04 0x03 1 2 3 4",
              page.rows()[1].find_element(By.CLASS_NAME, "keys").get_attribute("value"))
        # A name beginning with "#" is written into the key file after a blank, as kxlist -x
        # writes it, so its keys reach the image.
        page.fill(1, "name", "#Rocks")
        check("a game named with a leading # can keep its edited keys",
              not any("cannot be written" in p for p in page.problems()), page.problems())
        page.build()
        expected = native_build(native, rom, [games[1], games[0]], keys,
                                key_text=" #Rocks.ssd A S K L 0x0d 32 . 0x0c 0x04 0x03 1 2 3 4\n",
                                leaves=["Star Galaxy.ssd", "#Rocks.ssd"])[1]
        check("its keys reach the image, as kxappend stores them from such a key file",
              downloaded(driver, "download") == expected)

        # Fault: renaming a game dropped the keys its key file entry gave it. Renamed, it keeps
        # them, and the key file offered rebuilds the image with the native kxappend; a name
        # that no key file line can hold says so among the problems.
        for new_name, writable in (("RocksDlx", True), ("Rocks Dlx", False)):
            page.load()
            page.pick("rom", rom)
            page.pick("keys", keys)
            page.pick("games", games[0], games[1])
            found_keys = page.rows()[0].find_element(By.CLASS_NAME, "keys").get_attribute("value")
            page.fill(0, "name", new_name)
            shown = page.rows()[0].find_element(By.CLASS_NAME, "keys").get_attribute("value")
            hint = page.rows()[0].find_element(By.CSS_SELECTOR, ".keys-cell .hint").text
            unwritten = [p for p in page.problems() if "cannot be written" in p]
            if not writable:
                check("renamed to %r, the lost keys are named among the problems" % new_name,
                      unwritten, page.problems())
                continue
            check("renamed to %r, a game keeps the keys found for it" % new_name,
                  shown == found_keys and "found under ROCKS.ssd" in hint and not unwritten,
                  (shown, found_keys, hint, page.problems()))
            page.build()
            key_file = write(os.path.join(work, "renamed", "kxkeys.cfg"),
                             downloaded(driver, "keys-download"))
            rebuilt = native_build(native, rom, games[:2], key_file,
                                   leaves=[new_name + ".ssd", "Galaxy.ssd"])[1]
            check("the key file offered rebuilds the renamed game's image natively",
                  downloaded(driver, "download") == rebuilt)
            expected = native_build(native, rom, games[:1], keys)[1]
            check("the renamed game's record holds the keys its entry gave",
                  rebuilt[4096 + 16:4096 + 36] == expected[4096 + 16:4096 + 36])

        # Fault: input that is not taken was changed silently. Each refusal is said at its
        # field with its reason, and the row keeps its name and keys; keys that are taken are
        # shown as kxlist shows them, the settings not typed kept.
        page.load()
        page.pick("rom", rom)
        page.pick("keys", keys)
        page.pick("games", games[0])
        old_keys = page.rows()[0].find_element(By.CLASS_NAME, "keys").get_attribute("value")
        page.open_details(0)
        refusals = [("name", "RocksDeluxe1", "at most 11 bytes"),
                    ("name", "RockséDelux", "at most 11 bytes"),
                    ("name", "", "at least one character"),
                    ("keys", "hello world", "this has 2 fields"),
                    ("keys", "Z X", "this has 2 fields"),
                    ("keys", " ".join(["A"] * 17), "this has 17 fields"),
                    ("keys", "hello 2 3 4 5 6 7 8 9 0", "\"hello\", is not a key"),
                    ("keys", old_keys.rsplit(" ", 4)[0] + " 99999", "\"99999\", is not a setting")]
        for cls, typed, reason in refusals:
            before = page.plans()
            field = page.rows()[0].find_element(By.CLASS_NAME, cls)
            field.send_keys(Keys.CONTROL, "a")
            field.send_keys((typed or Keys.DELETE) + Keys.TAB)
            field = page.rows()[0].find_element(By.CLASS_NAME, cls)
            error = field.find_element(By.XPATH, "..").find_element(By.CLASS_NAME, "error-text")
            check("%s %r is refused at its field with its reason, the old value kept" % (cls, typed),
                  reason in error.text and page.plans() == before
                  and field.get_attribute("value") == ("ROCKS" if cls == "name" else old_keys)
                  and page.row_data()[0][0] == "ROCKS",
                  (error.text, field.get_attribute("value")))
        page.fill(0, "keys", "a x : / 13 32 . 12 0x4 3")
        shown = page.rows()[0].find_element(By.CLASS_NAME, "keys").get_attribute("value")
        check("keys that are taken are shown one way, the settings not typed kept",
              shown == "A X : / 0x0d 0x20 . 0x0c 0x04 3 " + old_keys.split(" ", 10)[10],
              (shown, old_keys))

        # Dragging: a row dropped on another takes its place; files dropped on the page are
        # added (a .gba file becomes the ROM).
        page.load()
        before = page.plans()
        driver.execute_script("""
            const drop = (target, transfer) => target.dispatchEvent(
                new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
            const files = new DataTransfer();
            files.items.add(new File([new Uint8Array(arguments[0])], "bbc.gba"));
            for (const name of ["ONE.ssd", "TWO.ssd", "THREE.ssd"])
                files.items.add(new File([new Uint8Array(256)], name));
            drop(document.body, files);""", list(open(rom, "rb").read()))
        page.wait.until(lambda d: len(page.rows()) == 3)
        check("dropped files are added, the .gba one as the ROM",
              [r[0] for r in page.row_data()] == ["ONE", "TWO", "THREE"]
              and "bbc.gba" in page.text("rom-checks"), page.row_data())
        before = page.plans()
        driver.execute_script("""
            const rows = document.querySelectorAll("#game-list tbody tr");
            const transfer = new DataTransfer();
            rows[0].dispatchEvent(new DragEvent("dragstart", { dataTransfer: transfer, bubbles: true }));
            rows[2].dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true,
                                                          cancelable: true }));""")
        page.wait.until(lambda d: page.plans() != before)
        check("a row dragged onto another takes its place",
              [r[0] for r in page.row_data()] == ["TWO", "THREE", "ONE"], page.row_data())

        # A long list: 1,000 games dropped at once are all in the list, only the rows in view
        # are drawn, and a move and a removal deep in it reach the image as kxappend makes it.
        long_names = ["G%04d.ssd" % i for i in range(1000)]
        page.load()
        page.pick("rom", rom)
        before = page.plans()
        drop_small_games(driver, long_names)
        page.wait.until(lambda d: page.plans() != before)
        afresh = [page.planned_afresh()]
        drawn = driver.execute_script("""
            const rows = [...document.querySelectorAll("#game-list tbody tr[data-index]")];
            return [rows.length, rows[0].dataset.index, rows[0].dataset.name,
                    document.getElementById("game-list").getAttribute("aria-rowcount")];""")
        check("1,000 games dropped at once: a few dozen rows drawn, all counted",
              drawn[0] < 100 and drawn[1:] == ["0", "G0000", "1001"], drawn)
        driver.execute_script("""
            const box = document.getElementById("game-list").parentNode;
            box.scrollTop = box.scrollHeight;""")
        page.wait.until(lambda d: d.execute_script(
            "return !!document.querySelector('#game-list tr[data-index=\"999\"]')"))
        last = driver.execute_script(
            "return document.querySelector('#game-list tr[data-index=\"999\"]').dataset.name")
        check("scrolled to its end, the long list draws its last game", last == "G0999", last)
        def press_deep(index, cls):
            before = page.plans()
            driver.execute_script("""
                const box = document.getElementById("game-list").parentNode;
                box.scrollTop = arguments[0] * box.scrollHeight / 1000;
                box.dispatchEvent(new Event("scroll"));""", index)
            page.wait.until(lambda d: d.execute_script(
                "return !!document.querySelector('#game-list tr[data-index=\"%d\"]')" % index))
            driver.execute_script("""
                const row = document.querySelector('#game-list tr[data-index="' + arguments[0] + '"]');
                const toggle = row.querySelector('.toggle');
                if (toggle.getAttribute('aria-expanded') !== 'true') toggle.click();
                row.querySelector('.' + arguments[1]).click();""", index, cls)
            page.wait.until(lambda d: page.plans() != before)
        press_deep(500, "down")
        afresh.append(page.planned_afresh())
        focused = driver.execute_script(
            "const a = document.activeElement; return [a.className, a.closest('tr').dataset.name,"
            " a.closest('tr').dataset.index];")
        check("a game moved down deep in a long list keeps the focus on its button",
              focused == ["down", "G0500", "501"], focused)
        press_deep(700, "remove")
        afresh.append(page.planned_afresh())
        # The module keeps each game's plan: a move or a removal loads no game again.
        check("of a long list, the drop loads each game once, a move and a removal none",
              afresh == [1000, 0, 0], afresh)
        long_dir = os.path.join(work, "long")
        long_files = [write(os.path.join(long_dir, name), bytes([i % 251]) * 256)
                      for i, name in enumerate(long_names)]
        order = long_files[:500] + [long_files[501], long_files[500]] + long_files[502:700] \
            + long_files[701:]
        log = page.build()
        check("the long list, moved and with a game removed, builds as kxappend builds it",
              (log, downloaded(driver, "download")) == native_build(native, rom, order), log[:300])
        # A key file picked after the games reaches the games kept from earlier plans, and a
        # drop of more games loads only those.
        long_keys = write(os.path.join(work, "long-keys", "kxkeys.cfg"),
                          b"G0001.ssd A S K L 0x0d 32 . 0x0c 0x04 0x03 1 2 3 4\n")
        page.pick("keys", long_keys)
        afresh = [page.planned_afresh()]
        driver.execute_script("document.getElementById('game-list').parentNode.scrollTop = 0")
        page.wait.until(lambda d: d.execute_script(
            "return !!document.querySelector('#game-list tr[data-name=\"G0001\"]')"))
        shown = driver.execute_script(
            "return document.querySelector('#game-list tr[data-name=\"G0001\"] .keys').value")
        more = [write(os.path.join(work, "more", "M%d.ssd" % i), bytes([i]) * 512)
                for i in range(3)]
        page.pick("games", *more)
        afresh.append(page.planned_afresh())
        check("a key file picked later gives a kept game its keys, and loads no game again",
              (shown, afresh[0]) == ("A S K L 0x0d 0x20 . 0x0c 0x04 0x03 1 2 3 4", 0),
              (shown, afresh[0]))
        check("three games added to a long list load those three alone", afresh[1] == 3, afresh)
        log = page.build()
        check("the long list with its later key file and games builds as kxappend builds it",
              (log, downloaded(driver, "download"))
              == native_build(native, rom, order + more, long_keys), log[:300])

        plan_checks(page, check, work, rom, native)

        # Fault: picked files of one name overwrite each other; names the page uses itself.
        a = write(os.path.join(work, "a", "GAME.ssd"), b"a" * 2304)
        b = write(os.path.join(work, "b", "GAME.ssd"), b"b" * 3584)
        key_rom = write(os.path.join(work, "k", "bbc.gba"), b"ROCKS.ssd A B\n")
        page.load()
        page.pick("rom", rom)
        page.pick("keys", key_rom)
        page.pick("games", a, b)
        rows = page.row_data()
        check("two picked files of one name stay two games",
              rows == [("GAME", "ssd", 2304), ("GAME", "ssd", 3584)], rows)
        notes = page.rows()[0].find_element(By.CLASS_NAME, "status").get_attribute("title")
        check("a name two games share is marked", "same name as game 2" in notes, notes)
        page.build()
        check("both games reach the image, the ROM unharmed by a key file of its name",
              downloaded(driver, "download") == native_build(native, rom, [a, b], key_rom)[1])
        for name in ("games", "games-out", "menu.gba", "1"):
            odd_rom = write(os.path.join(work, "r-" + name, name), open(rom, "rb").read())
            page.load()
            page.pick("rom", odd_rom)
            page.pick("games", games[0])
            page.build()
            check("a ROM named %s builds" % name,
                  page.el("download").is_displayed()
                  and downloaded(driver, "download")
                  == native_build(native, odd_rom, [games[0]])[1], page.text("log"))
        built_x = write(os.path.join(work, "x.gba"), image)
        image_rom = write(os.path.join(work, "i", "image-x.gba"), open(rom, "rb").read())
        page.load()
        page.pick("rom", image_rom)
        page.el("image").send_keys(built_x)
        page.el("inspect").click()
        page.wait.until(lambda d: page.text("listing") != "")
        listing = page.text("listing")
        check("an image is listed, not a ROM named like it", "records found: 1 uef, 2 ssd"
              in listing, listing)
        links = [a.text for a in driver.find_elements(By.CSS_SELECTOR, "#extracted a")]
        check("each game of a listed image is offered, then the list and keys that rebuild it",
              links == ["Galaxy.ssd", "ROCKS.ssd", "maze.uef", "games.txt", "kxkeys.cfg"], links)
        check("the listing names none of the page's folders",
              "rom/" not in listing and "image/" not in listing, listing)

        # Fault: a failed build leaves the previous results.
        short_rom = write(os.path.join(work, "short.gba"), b"abc")
        page.load()
        page.pick("rom", rom)
        page.pick("games", games[0])
        page.build()
        page.pick("rom", short_rom)
        log = page.build()
        check("a 3-byte ROM gets the positioning message and the ROM's size",
              log.startswith("Unable to seek to -4\nkxappend: short.gba is 3 bytes long"), log)
        shows_no_folder("a ROM too short", "kxappend: short.gba is 3 bytes long")
        check("a failed build leaves no image, listing or game links",
              not page.el("download").is_displayed() and page.text("listing") == ""
              and not driver.find_elements(By.CSS_SELECTOR, "#extracted a"))
        check("the failure is said where focus goes",
              driver.switch_to.active_element == page.el("result")
              and "No image was made" in page.text("summary"), page.text("summary"))

        # Fault: downloads of images that cannot work are offered without a word.
        tape = write(os.path.join(work, "tape.uef"), b"UEF File!\0\x0a\0" +
                     b"\x00\x01\x02\x00\x00\x00ab")
        big_rom = write(os.path.join(work, "big.gba"),
                        open(rom, "rb").read() + bytes(32 * 1024 * 1024 - 4096))
        cases = [("a disc image as the ROM", games[0], [games[1]], "cartridge header"),
                 ("a key database as the ROM", os.path.join(samples, "keys.db"), [games[1]],
                  "cartridge header"),
                 ("every game skipped", rom, [tape], "Every game would be skipped"),
                 ("an image over 32 MiB", big_rom, [games[1]], "more than a 32 MiB cartridge")]
        for what, case_rom, case_games, words in cases:
            page.load()
            page.pick("rom", case_rom)
            page.pick("games", *case_games)
            before = page.problems()
            log = page.build()
            after = page.problems()
            check(what + ": the problem is named before and after Build",
                  any(words in p for p in before) and any(words in p for p in after),
                  (before, after))
            if what == "every game skipped":
                # The program writes no image when no game is appended.
                check(what + ": no image is made",
                      not page.el("download").is_displayed()
                      and not page.el("confirm").is_displayed()
                      and "no game was appended" in log, log)
                continue
            check(what + ": the download waits for a confirmation",
                  not page.el("download").is_displayed() and page.el("confirm").is_displayed()
                  and driver.switch_to.active_element == page.el("confirm"))
        page.el("confirm").click()
        check("after confirming, the image is offered", page.el("download").is_displayed())

        # Fault: a result outlives the list it came from. Any change to the ROM, the key file,
        # the list, a name or keys after a build withdraws the image, its summary and the
        # confirmation, and the problems are the list's as it is now. The ROM leaves room for
        # ROCKS alone, so a removal brings an image that was too large back within the cartridge.
        tight_rom = write(os.path.join(work, "tight", "tight.gba"),
                          open(rom, "rb").read() + bytes(32 * 1024 * 1024 - 4096 - 3000))
        changes = [("a rename", lambda: page.fill(0, "name", "Renamed")),
                   ("a key edit", lambda: page.fill(0, "keys", "A S K L 0x0d 32 . 0x0c 0x04 "
                                                    "0x03 1 2 3 4")),
                   ("a move", lambda: page.press(0, "down")),
                   ("a removal", lambda: page.press(1, "remove")),
                   ("another key file", lambda: page.pick("keys", folded_keys)),
                   ("another ROM", lambda: page.pick("rom", small_copy)),
                   ("a game added", lambda: page.pick("games", games[2]))]
        small_copy = write(os.path.join(work, "copy", "bbc.gba"), open(rom, "rb").read())
        for case_rom in (rom, tight_rom):
            for what, change in changes:
                page.load()
                page.pick("rom", case_rom)
                page.pick("games", games[0], games[1])
                page.build()
                if page.el("confirm").is_displayed():
                    page.el("confirm").click()
                change()
                what += " after a build" + (" too large to fit" if case_rom == tight_rom else "")
                check(what + ": the old image and its summary are withdrawn",
                      not page.el("download").is_displayed()
                      and page.el("download").get_attribute("href") is None
                      and not page.el("confirm").is_displayed()
                      and "Built" not in page.text("summary") and page.text("log") == ""
                      and page.text("listing") == "",
                      (page.text("summary"), page.text("log")))
                if case_rom == tight_rom and what.startswith("a removal"):
                    check(what + ": the problems are the list's as it is now",
                          not any("more than a" in p for p in page.problems()), page.problems())
        page.load()
        page.pick("rom", rom)
        page.pick("games", tape)
        check("a skipped game says why in its row",
              page.row_data()[0][1] == "skipped"
              and "problem with the data" in page.rows()[0].text, page.rows()[0].text)
        log = page.build()
        check("a skipped tape gets the program's message and its reason",
              log.startswith("Skipping tape.uef - problem with the data.\n"
                             "kxappend: tape.uef: ")
              and log == native_build(native, rom, [tape])[0], log)

        # Fault: skipped files showed the page's own folders. A skipped row shows the file's own
        # name and its reason, and no key lookup.
        blank = write(os.path.join(work, "blank", "b2-blank.dsd"), bytes(256))
        page.load()
        page.pick("rom", rom)
        page.pick("games", blank, tape)
        for row, (name, reason) in zip(page.rows(), (("b2-blank.dsd", "unsupported file type"),
                                                     ("tape.uef", "problem with the data"))):
            field = row.find_element(By.CLASS_NAME, "name").get_attribute("value")
            check("a skipped %s shows its own name and reason, none of the page's folders" % name,
                  field == name and row.get_attribute("data-name") == name and reason in row.text
                  and not page_folder.search(row.text + " " + field), (field, row.text))

        # The input checks' findings, in the rows and among the problems.
        maze = open(games[2], "rb").read()
        cut = write(os.path.join(work, "cut", "maze.uef"), maze[:len(maze) // 2])
        text_disc = write(os.path.join(work, "text", "notes.ssd"), b"just some text\n" * 40)
        page.load()
        page.pick("rom", rom)
        page.pick("games", cut, text_disc)
        page.open_details()
        findings = [[f.text for f in r.find_elements(By.CLASS_NAME, "finding")]
                    for r in page.rows()]
        check("a cut save state and a text file named .ssd show their findings in their rows",
              findings[0] and findings[1], findings)
        check("a finding that stops a game working is among the problems",
              any(p.startswith("Game 1 (maze.uef): ") for p in page.problems()),
              page.problems())

        # Fault: games of one name and games with warnings were built with a ✓. Every warning a
        # row shows is among the problems and the download waits for the confirmation; one
        # action makes shared names distinct, by a disc title that is the game's alone, else by
        # a number.
        def disc(title):
            data = bytearray(512)
            data[0:8] = title[:8].ljust(8).encode()
            data[0x100:0x104] = title[8:].ljust(4).encode()
            data[0x107] = 2
            return bytes(data)
        states = [write(os.path.join(work, "states", "beebem-linux-%d.uef" % n), maze)
                  for n in range(1, 4)]
        titled = [write(os.path.join(work, "t%d" % n, "GAME.ssd"), disc(title))
                  for n, title in enumerate(("ALPHA", "BETA"))]
        same_cases = [("three states stored as beebem-linu", states,
                       ["beebem-linu", "beebem-lin2", "beebem-lin3"]),
                      ("the same disc twice", [games[1], games[1]], ["Galaxy", "Galaxy2"]),
                      ("two discs of one name and their own titles", titled, ["ALPHA", "BETA"])]
        for what, case_games, distinct in same_cases:
            page.load()
            page.pick("rom", rom)
            page.pick("games", *case_games)
            shared = [p for p in page.problems() if "the same name" in p]
            page.build()
            check(what + ": each is a problem, and the download waits for the confirmation",
                  len(shared) == len(case_games) and page.el("confirm").is_displayed()
                  and not page.el("download").is_displayed(), page.problems())
            before = page.plans()
            page.el("distinct").click()
            page.wait.until(lambda d: page.plans() != before)
            names = [r[0] for r in page.row_data()]
            check(what + ": one action makes the names distinct", names == distinct
                  and not any("the same name" in p for p in page.problems())
                  and not page.el("distinct").is_displayed(), (names, page.problems()))
        page.build()
        check("the renamed games build as the native kxappend builds them",
              downloaded(driver, "download") == native_build(
                  native, rom, titled, leaves=["ALPHA.ssd", "BETA.ssd"])[1]
              if page.el("download").get_attribute("href") else False, page.problems())
        page.load()
        page.pick("rom", rom)
        page.pick("games", text_disc)
        page.open_details()
        warnings = [f.text[2:] for f in page.rows()[0].find_elements(By.CLASS_NAME, "finding")]
        page.build()
        check("a text file named .ssd: each warning its row shows is a problem, confirmed first",
              warnings and all(any(w in p for p in page.problems()) for w in warnings)
              and page.el("confirm").is_displayed() and not page.el("download").is_displayed(),
              (warnings, page.problems()))

        # A zip archive stands for the games in it, deflated or stored, as for kxappend: each
        # is a game of the list, and the image is the native kxappend's from the same archive.
        import zipfile
        archive = os.path.join(work, "zip", "games.zip")
        os.makedirs(os.path.dirname(archive), exist_ok=True)
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("Games/ROCKS.ssd", open(games[0], "rb").read(), zipfile.ZIP_DEFLATED)
            z.writestr("Games/maze.uef", maze, zipfile.ZIP_DEFLATED)
            z.writestr("Galaxy.ssd", open(games[1], "rb").read(), zipfile.ZIP_STORED)
            z.writestr("README.txt", b"read me\n", zipfile.ZIP_DEFLATED)
        with tempfile.TemporaryDirectory() as native_work:
            subprocess.run([os.path.join(native, "kxappend"), "-i", rom, "-k", keys, "-o",
                            os.path.join(native_work, "menu.gba"), archive],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            native_image = open(os.path.join(native_work, "menu.gba"), "rb").read()
        page.load()
        page.pick("rom", rom)
        page.pick("keys", keys)
        page.pick("games", archive)
        check("a zip archive's games are games of the list, in kxappend's order, and what it "
              "leaves out is said",
              [r[:2] for r in page.row_data()] == [("Galaxy", "ssd"), ("ROCKS", "ssd"),
                                                   ("maze", "uef")]
              and "README.txt" in page.text("log"), (page.row_data(), page.text("log")))
        page.build()
        check("the image from a zip archive is the native kxappend's from it",
              page.el("download").get_attribute("href") is not None
              and downloaded(driver, "download") == native_image, page.problems())

        # Fault: an old menu given as the ROM became the ROM, and the image built on it was
        # broken. A game image given as the ROM, picked or dropped, is opened for editing: its
        # games come first in the list and the new image is the native kxappend's from it.
        menu = write(os.path.join(work, "menu", "menu.gba"),
                     native_build(native, rom, games[:2], keys)[1])
        expected = native_build(native, menu, [games[2]])[1]
        for how in ("picked", "dropped"):
            page.load()
            if how == "picked":
                page.pick("rom", menu)
                page.pick("games", games[2])
            else:
                before = page.plans()
                driver.execute_script("""
                    const files = new DataTransfer();
                    files.items.add(new File([new Uint8Array(arguments[0])], "menu.gba"));
                    files.items.add(new File([new Uint8Array(arguments[1])], "maze.uef"));
                    document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: files,
                        bubbles: true, cancelable: true }));""",
                    list(open(menu, "rb").read()), list(maze))
                page.wait.until(lambda d: len(page.rows()) == 3)
            check("an old menu %s as the ROM is opened: its games, then the new one" % how,
                  [r[0] for r in page.row_data()] == ["ROCKS", "Galaxy", "maze"]
                  and "is a game image" in page.text("rom-checks"),
                  (page.row_data(), page.text("rom-checks")))
            page.build()
            check("the image built on an old menu %s is the native kxappend's from it" % how,
                  page.el("download").get_attribute("href") is not None
                  and downloaded(driver, "download") == expected, page.problems())

        # Every kind of message, shown in the person's file names: a build on a ROM too short for
        # a cartridge header with a skipped game and the input checks' warnings; the listing of
        # its image with its findings and the games taken out; that image opened over another
        # ROM; a key database that ends inside a record; a dropped key file that is gone.
        small_rom = write(os.path.join(work, "small", "small.gba"), open(rom, "rb").read()[:100])
        page.load()
        page.pick("rom", small_rom)
        page.pick("keys", keys)
        page.pick("games", games[0], tape, cut, text_disc)
        log = page.build()
        native_log, small_image = native_build(native, small_rom, [games[0], tape, cut, text_disc],
                                               keys)
        check("a build's warnings and skipped game are native's messages in the person's names",
              log == native_log, (log, native_log))
        shows_no_folder("a build with warnings and a skipped game", "(ROCKS.ssd)",
                        "Skipping tape.uef - problem with the data.", "kxappend: tape.uef: a tape",
                        "kxappend: warning: small.gba: the ROM is 100 bytes",
                        "kxappend: warning: maze.uef: damaged", "kxappend: warning: notes.ssd:")
        check("the built image is native's", downloaded(driver, "download") == small_image)
        small_x = write(os.path.join(work, "small-x.gba"), small_image)
        page.el("image").send_keys(small_x)
        page.el("inspect").click()
        page.wait.until(lambda d: page.text("listing") != "")
        shows_no_folder("a listing with findings", "extracted record 1 to ROCKS.ssd",
                        "extracted record 2 to maze.uef", "problem: record 2:",
                        "warning: record 3: not a DFS catalogue")
        page.pick("rom", rom)
        page.el("image").clear()
        page.el("image").send_keys(small_x)
        page.el("open").click()
        page.wait.until(lambda d: "small-x.gba:" in page.text("listing"))
        shows_no_folder("an image opened over another ROM", "small-x.gba:", "bbc.gba")
        database = write(os.path.join(work, "db", "mykeys.db"),
                         open(os.path.join(samples, "keys.db"), "rb").read() + b"\x01\x02")
        page.el("database").send_keys(database)
        page.el("convert").click()
        page.wait.until(lambda d: page.text("convert-log") != "")
        shows_no_folder("a key database's warning", "kxconvert: mykeys.db ends inside record")
        gone = write(os.path.join(work, "gone", "mine.cfg"), b"ROCKS.ssd A\n")
        page.el("image").clear()
        page.el("image").send_keys(gone)
        os.remove(gone)
        driver.execute_script("""
            const files = new DataTransfer();
            files.items.add(document.getElementById("image").files[0]);
            document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: files,
                                                               bubbles: true, cancelable: true }));""")
        page.wait.until(lambda d: "cannot be read" in page.text("log"))
        shows_no_folder("a key file that cannot be read", "mine.cfg cannot be read")

        # A gzip-compressed save state: the module's own unpacking on the page, zlib in the
        # native program, and the images are the same.
        import gzip
        packed = write(os.path.join(work, "gz", "maze.uef"), gzip.compress(maze))
        page.load()
        page.pick("rom", rom)
        page.pick("games", packed)
        check("a compressed save state is listed unpacked and trimmed",
              page.row_data() == [("maze", "uef", 32917)], page.row_data())
        log = page.build()
        messages_gz, image_gz = native_build(native, rom, [packed])
        check("the page's unpacking gives the native program's image and messages",
              downloaded(driver, "download") == image_gz and log == messages_gz,
              (log, messages_gz))

        two = write(os.path.join(work, "gz2", "maze.uef"),
                    gzip.compress(maze[:1000]) + gzip.compress(maze[1000:]) + b"left over")
        page.load()
        page.pick("rom", rom)
        page.pick("games", two)
        log = page.build()
        check("a save state in two gzip members with bytes after them unpacks as kxappend's",
              (log, downloaded(driver, "download")) == native_build(native, rom, [two]), log)
        # The bytes after the last member are warned of, in the row and in the build's
        # messages, in the native program's words.
        ignored = "9 bytes after the compressed data (from byte %d) are ignored" % (
            os.path.getsize(two) - 9)
        check("bytes after the last gzip member are warned of in the row and the build",
              ignored in page.rows()[0].text and "warning" in log and ignored in log,
              (page.rows()[0].text, log))

        # Many gzip members: a state and 40,000 empty members after it are unpacked in one pass
        # (the row is there at the first plan) into the native program's image.
        many = write(os.path.join(work, "gz-many", "maze.uef"),
                     gzip.compress(maze) + gzip.compress(b"") * 40000)
        page.load()
        page.pick("rom", rom)
        page.pick("games", many)
        check("a save state followed by 40,000 empty gzip members is listed unpacked",
              page.row_data() == [("maze", "uef", 32917)], page.row_data())
        log = page.build()
        check("... and builds as kxappend builds it",
              (log, downloaded(driver, "download")) == native_build(native, rom, [many]), log)

        # A state compressed twice is unpacked once, as kxappend unpacks it, and is then no
        # UEF file: the same reason, from the same code.
        double = write(os.path.join(work, "gz-double", "maze.uef"),
                       gzip.compress(gzip.compress(maze)))
        page.load()
        page.pick("rom", rom)
        page.pick("games", double)
        log = page.build()
        native_log = native_build(native, rom, [double])[0]
        check("a doubly compressed save state gets kxappend's reason in the row and the build",
              log == native_log and "not a UEF file" in log
              and "not a UEF file" in page.rows()[0].text, (log, native_log, page.rows()[0].text))

        # A compressed save state the page cannot unpack gets kxappend's reason, in the row
        # and in the build's messages: damaged in its data, its header or its check, cut short,
        # or followed by a second member that is damaged.
        packed_bytes = gzip.compress(maze)
        middle = len(packed_bytes) // 2
        cases = [("damaged in its data", packed_bytes[:middle] + bytes([packed_bytes[middle] ^ 0xff])
                  + packed_bytes[middle + 1:]),
                 ("damaged in its header", packed_bytes[:2] + b"\x07" + packed_bytes[3:]),
                 ("damaged in its check", packed_bytes[:-8] + bytes(8)),
                 ("cut short", packed_bytes[:middle]),
                 ("with a damaged second member", packed_bytes + packed_bytes[:20] + bytes(30))]
        for what, data in cases:
            bad = write(os.path.join(work, "bad-gz", "maze.uef"), data)
            page.load()
            page.pick("rom", rom)
            page.pick("games", bad)
            check("a compressed save state " + what + " is skipped with a gzip reason",
                  page.row_data()[0][1] == "skipped" and "gzip" in page.rows()[0].text,
                  page.rows()[0].text)
            log = page.build()
            native_log = native_build(native, rom, [bad])[0]
            reason = native_log.split("kxappend: maze.uef: ")[1].split("\n")[0]
            check("a compressed save state " + what + ": the row and the build give kxappend's "
                  "reason", log == native_log and reason in page.rows()[0].text,
                  (log, native_log, page.rows()[0].text))

        # Fault: the ROM size field.
        page.load()
        page.el("image").send_keys(built_x)
        for value in ("4k", "0"):
            page.el("romsize").clear()
            page.el("romsize").send_keys(value)
            page.el("inspect").click()
            check("a ROM size of %s is refused in words" % value,
                  page.el("romsize-error").is_displayed() and page.text("listing") == "",
                  page.text("romsize-error"))
        page.el("romsize").clear()
        page.el("romsize").send_keys("4096")
        page.el("inspect").click()
        page.wait.until(lambda d: page.text("listing") != "")
        check("a ROM size in bytes lists the image", "records found: 1 uef, 2 ssd"
              in page.text("listing"), page.text("listing"))

        # An image opened for editing: built unchanged it is the same image; one game removed it
        # is the native image of the others with their keys.
        page.open_image(rom, built_x)
        check("the opened image's games come into the list in image order",
              page.row_data() == [("ROCKS", "ssd", 2304), ("Galaxy", "ssd", 3584),
                                  ("maze", "uef", 32917)], page.row_data())
        check("opening says nothing is lost", page.problems() == [], page.problems())
        page.build()
        check("an opened image built unchanged is byte-identical",
              downloaded(driver, "download") == image)
        page.press(0, "remove")
        page.build()
        check("an opened image with a game removed equals kxappend's of the others",
              downloaded(driver, "download") == native_build(native, rom, games[1:], keys)[1])
        odd = bytearray(image)
        odd[4096 + 4:4096 + 15] = b"RO\0\0\0\0\0\0\0\0\0"
        odd_image = write(os.path.join(work, "odd.gba"), bytes(odd))
        page.open_image(rom, odd_image)
        check("a record whose name cannot be given again is named, with the reason",
              any("Game 1" in p and "cannot be made from a file name" in p
                  for p in page.problems()), page.problems())

        # Too many games, counted as kxappend counts them: by file argument, whether or not the
        # game loads (these files are not there at all).
        many = ["%d/g.ssd" % (i % 10) for i in range(65536)]
        refused = subprocess.run([os.path.join(native, "kxappend"), "-i", rom, "-o",
                                  os.path.join(work, "many.gba")] + many,
                                 cwd=work, capture_output=True, text=True)
        # The module's list told straight: numbers far from the page's own rows, then each
        # number with its path.
        plan_of_paths = """(async () => {
            const ids = args[0].map((p, i) => String(1000000 + i));
            return (await kxTest.ask('kx_plan', ['', '0', '/none.cfg', ids.join(','),
                ...ids.flatMap((id, i) => [id, args[0][i]])])).problems;
            })()"""
        planned = awaited(driver, plan_of_paths, ["/none/" + name for name in many])
        check("the plan refuses too many game files where kxappend does, loaded or not",
              refused.returncode == 1 and refused.stdout.startswith("Too many game files")
              and "too many games: at most 65535 of each kind fit in an image" in planned,
              (refused.stdout, planned))
        fewer = awaited(driver, plan_of_paths, ["/none/" + name for name in many[1:]])
        check("one game file fewer is not too many", fewer == [], fewer)

        editor_checks(driver, page, check, native_build, write, downloaded, native, rom, keys,
                      games, work)

        # Phone width: no sideways scrolling, touch targets at least 40 px high.
        driver.set_window_size(390, 900)
        page.load()
        page.pick("rom", rom)
        page.pick("games", *games)
        page.build()
        sizes = driver.execute_script("""
            const small = [...document.querySelectorAll('button, input, a.download')]
                .filter((e) => e.offsetParent !== null && e.getBoundingClientRect().height < 40)
                .map((e) => e.id || e.className);
            return [document.documentElement.scrollWidth, window.innerWidth, small];""")
        check("at 390 px the page does not scroll sideways", sizes[0] <= sizes[1], sizes)
        check("at 390 px every control is at least 40 px high", sizes[2] == [], sizes[2])
        if screenshot:
            driver.save_screenshot(screenshot.replace(".png", "-phone.png"))
        driver.set_window_size(1000, 1400)

        # The whole path by keyboard alone: add (the file inputs take typed paths), reorder,
        # build and download.
        page.load()
        page.pick("rom", rom)
        page.pick("keys", keys)
        page.pick("games", *games)
        page.open_details(0)
        page.rows()[0].find_element(By.CLASS_NAME, "down").send_keys(Keys.ENTER)
        page.wait.until(lambda d: page.row_data()[0][0] == "Galaxy")
        driver.switch_to.active_element.send_keys(Keys.SPACE)  # focus stayed on the moved row
        page.wait.until(lambda d: page.row_data()[2][0] == "ROCKS")
        page.el("build").send_keys(Keys.ENTER)
        page.wait.until(lambda d: page.el("download").is_displayed())
        for name in os.listdir(downloads):
            os.remove(os.path.join(downloads, name))
        driver.switch_to.active_element.send_keys(Keys.ENTER)
        saved = os.path.join(downloads, "menu.gba")
        deadline = time.time() + 20
        while not os.path.exists(saved) and time.time() < deadline:
            time.sleep(0.1)
        check("by keyboard alone: reordered, built and downloaded",
              os.path.exists(saved) and open(saved, "rb").read()
              == native_build(native, rom, [games[1], games[2], games[0]], keys)[1])

        # The cartridge bar stays in view wherever a list taller than the window is scrolled,
        # says the games and the space left, and turns red when the image does not fit.
        rocks = open(games[0], "rb").read()
        many_games = [write(os.path.join(work, "many", "G%02d.ssd" % i), rocks)
                      for i in range(90)]
        page.load()
        page.pick("rom", rom)
        page.pick("games", *many_games)
        bar_in_view = """
            window.scrollTo(0, arguments[0] * document.documentElement.scrollHeight);
            const box = document.getElementById('cartridge-bar').getBoundingClientRect();
            return [box.top >= 0 && box.bottom <= window.innerHeight && box.height > 0,
                    document.documentElement.scrollHeight > 2 * window.innerHeight];"""
        spots = [driver.execute_script(bar_in_view, at) for at in (0, 0.3, 0.6, 1)]
        check("the cartridge bar stays in view while a long list scrolls",
              all(inside and long for inside, long in spots), spots)
        fit = int(page.el("fit").get_attribute("data-bytes"))
        free = "%.2f MiB free" % ((32 * 1048576 - fit) / 1048576)
        check("the bar says the games and the space left",
              page.text("bar-text") == "90 games, " + free, page.text("bar-text"))
        fits = []
        for case_rom in (rom, tight_rom):
            page.load()
            page.pick("rom", case_rom)
            page.pick("games", games[0], games[1])
            fits.append(driver.execute_script("""
                const fit = document.getElementById('fit');
                const bar = document.getElementById('cartridge-bar');
                return [fit.value > fit.high, bar.classList.contains('too-large'),
                        getComputedStyle(bar).borderTopColor];"""))
        check("the meter and the bar turn red only when the image does not fit",
              fits == [[False, False, "rgb(11, 87, 164)"], [True, True, "rgb(164, 38, 44)"]]
              and page.text("bar-text").endswith(" MiB over"), (fits, page.text("bar-text")))

        # Keyboard: the list is one stop for Tab, a row's controls are reached from it, Alt+Up
        # and Alt+Down move the focused row, and each row is heard as name, kind, size, status.
        page.load()
        page.pick("rom", rom)
        page.pick("keys", keys)
        page.pick("games", *many_games[:19])
        active = lambda: driver.switch_to.active_element

        keys_down = functools.partial(press_keys, driver)

        driver.execute_script("arguments[0].focus()", page.el("select-all"))
        keys_down(Keys.TAB)
        first = active()
        keys_down(Keys.TAB)
        check("one Tab from the game list reaches Build, with 19 games",
              first == page.rows()[0] and active() == page.el("build"),
              active().get_attribute("outerHTML")[:80])
        keys_down(Keys.SHIFT, Keys.TAB)
        check("Shift+Tab from Build goes back to the row last in focus, which shows a ring",
              active() == page.rows()[0] and driver.execute_script(
                  "return getComputedStyle(arguments[0]).outlineStyle", active()) == "solid")
        keys_down(Keys.ARROW_DOWN)
        keys_down(Keys.ENTER)
        stops = []
        for _ in range(5):
            stops.append(active().get_attribute("class"))
            keys_down(Keys.TAB)
        stops.append(active().get_attribute("id"))
        check("Enter goes into a row, Tab through its controls and then on to Build",
              stops == ["name", "keys", "up", "down", "remove", "build"], stops)

        page.load()
        page.pick("rom", rom)
        page.pick("keys", keys)
        page.pick("games", *games)
        driver.execute_script("arguments[0].focus()", page.el("select-all"))
        keys_down(Keys.TAB)
        labels = [r.get_attribute("aria-label") for r in page.rows()]
        check("a screen reader hears each row as name, kind, size and status",
              labels == ["ROCKS, disc, 2,304 bytes, ready", "Galaxy, disc, 3,584 bytes, ready",
                         "maze, save state, 32,917 bytes, ready"], labels)
        moves = []
        for key, to in ((Keys.ARROW_UP, "ROCKS"), (Keys.ARROW_DOWN, "ROCKS"),
                        (Keys.ARROW_DOWN, "ROCKS")):
            before = page.plans()
            keys_down(Keys.ALT, key)
            if key == Keys.ARROW_DOWN:
                page.wait.until(lambda d: page.plans() != before)
            moves.append(([name for name, _, _ in page.row_data()],
                          active().get_attribute("data-name")))
        check("Alt+Up and Alt+Down move the focused row, and focus goes with it",
              moves == [(["ROCKS", "Galaxy", "maze"], "ROCKS"),
                        (["Galaxy", "ROCKS", "maze"], "ROCKS"),
                        (["Galaxy", "maze", "ROCKS"], "ROCKS")], moves)
        page.build()
        check("the image after Alt+arrow moves is native kxappend's for the new order",
              downloaded(driver, "download")
              == native_build(native, rom, [games[1], games[2], games[0]], keys)[1])

        # A run that ends inside the module for want of memory (it throws its exception, a
        # number to the script) is said in words, and the page goes on with a fresh module.
        page.load()
        page.pick("rom", rom)
        page.pick("games", *games)
        page.fail_a_build(3)
        page.build()
        check("a job that runs out of memory is said in words, and the page goes on",
              downloaded(driver, "download") == native_build(native, rom, games)[1],
              page.text("log"))

        # A job really too large for the page's memory: a key database whose one name is over a
        # GiB. kxconvert runs out of memory, the page says so in words, gives the memory back
        # with a fresh module and goes on.
        huge = os.path.join(work, "huge", "huge.db")
        os.makedirs(os.path.dirname(huge))
        with open(huge, "wb") as f:
            f.write(bytes(28) + b"\0")
            for _ in range(66):
                f.write(b"A" * (1 << 24))
        page.load()
        page.el("database").send_keys(huge)
        page.el("convert").click()
        page.wait.until(lambda d: page.text("convert-log") != "")
        os.remove(huge)
        heap = awaited(driver, "kxTest.heapBytes()")
        check("a job too large for the page's memory is said in words, and its memory given back",
              page.text("convert-log").startswith("kxconvert: out of memory\nThe job is too large")
              and heap < 256 << 20 and not page.el("keyfile").is_displayed(),
              (page.text("convert-log"), heap))
        page.el("database").send_keys(os.path.join(samples, "keys.db"))
        page.el("convert").click()
        page.wait.until(lambda d: page.el("keyfile").is_displayed())

        # Ten builds in a row: nothing stays behind in the page's file system or its heap.
        page.load()
        page.pick("rom", rom)
        page.pick("games", *games)
        heaps, listings = [], []
        for _ in range(10):
            page.build()
            driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
            heaps.append(driver.execute_cdp_cmd("Runtime.getHeapUsage", {})["usedSize"])
            listings.append(" ".join(awaited(driver, "kxTest.files()")))
        check("ten builds leave the page's file system as one build does",
              len(set(listings)) == 1 and "/job" not in listings[0], listings[0])
        check("ten builds in a row do not grow the heap",
              max(heaps[5:]) <= heaps[1] * 1.1 + 200000, heaps)

        # A key database converted on the page, and used for the build.
        page.load()
        page.el("database").send_keys(os.path.join(samples, "keys.db"))
        page.el("convert").click()
        page.wait.until(lambda d: page.el("keyfile").is_displayed())
        native_keys = subprocess.run([os.path.join(native, "kxconvert"),
                                      os.path.join(samples, "keys.db"), "/dev/stdout"],
                                     capture_output=True).stdout
        check("the key file is kxconvert's", downloaded(driver, "keyfile") == native_keys)
        converted = write(os.path.join(work, "converted.cfg"), native_keys)
        page.pick("rom", rom)
        before = page.plans()
        page.el("use-converted").click()
        page.wait.until(lambda d: page.plans() != before)
        page.pick("games", *games)
        page.build()
        check("the converted keys are used for the build",
              downloaded(driver, "download") == native_build(native, rom, games, converted)[1])

        web_keep_checks.keep_checks(page, check, native, samples, work)

        # Every request the page made went to its own origin (or to its own blobs).
        requests = []
        for entry in driver.get_log("performance"):
            if '"Network.requestWillBeSent"' in entry["message"]:
                requests.append(json.loads(entry["message"])["message"]["params"]["request"]["url"])
        foreign = [url for url in requests
                   if not (url.startswith(origin + "/") or url.startswith("blob:" + origin)
                           or url.startswith("data:"))]
        check("no request leaves the page's origin", requests and not foreign, foreign)
        errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        check("the console has no errors", not errors, errors)

        worker_checks(driver, page, check, site, rom, games[0])

        # Opened from disk: the served page says why it cannot work; the single file works.
        driver.get("file://" + os.path.join(site, "index.html"))
        WebDriverWait(driver, 30).until(lambda d: page.el("page-status").is_displayed())
        check("the served page opened from disk says so in words",
              "kxtools.html" in page.text("page-status") and not page.el("build").is_enabled(),
              page.text("page-status"))
        page.load("file://" + os.path.join(site, "kxtools.html"))
        page.pick("rom", rom)
        page.pick("keys", keys)
        page.pick("games", *games)
        log = page.build()
        check("kxtools.html from disk builds the samples' image byte for byte",
              log == messages and downloaded(driver, "download") == image, log)
    finally:
        driver.quit()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(downloads, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
