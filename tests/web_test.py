#!/usr/bin/python3
"""The page in headless Chromium: an image built on the page equals the native kxappend's, byte
for byte, with the same messages; its listing shows its games; bad input gets the programs' own
messages; a key database converts; and the page asks nothing of any other origin.

Usage: web_test.py SITE_DIR NATIVE_BIN SAMPLES [--screenshot PNG]
"""
import base64
import functools
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait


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


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--window-size=1000,1400"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=options)


def downloaded(driver, link_id):
    """The bytes behind a download link."""
    script = """
        const done = arguments[arguments.length - 1];
        fetch(document.getElementById(arguments[0]).href)
            .then((r) => r.arrayBuffer())
            .then((b) => {
                let s = "";
                for (const x of new Uint8Array(b)) s += String.fromCharCode(x);
                done(btoa(s));
            });
    """
    return base64.b64decode(driver.execute_async_script(script, link_id))


def native_build(native, work, rom, games, keys):
    """The same run as the page's, with the same names, by the native program."""
    os.makedirs(os.path.join(work, "games"))
    shutil.copy(rom, work)
    for game in games:
        shutil.copy(game, os.path.join(work, "games"))
    args = [os.path.join(native, "kxappend"), "-i", os.path.basename(rom), "-o", "menu.gba"]
    if keys:
        shutil.copy(keys, work)
        args += ["-k", os.path.basename(keys)]
    args += ["games/" + os.path.basename(game) for game in games]
    result = subprocess.run(args, cwd=work, capture_output=True, text=True)
    with open(os.path.join(work, "menu.gba"), "rb") as f:
        return result.stdout + result.stderr, f.read()


def main():
    site, native, samples = (os.path.abspath(a) for a in sys.argv[1:4])
    screenshot = sys.argv[sys.argv.index("--screenshot") + 1] if "--screenshot" in sys.argv else None
    server = serve(site)
    origin = "http://127.0.0.1:%d" % server.server_address[1]
    driver = browser()
    wait = WebDriverWait(driver, 60)
    passed, failed = 0, 0

    def check(what, ok, detail=""):
        nonlocal passed, failed
        if ok:
            passed += 1
            print("ok:", what)
        else:
            failed += 1
            print("FAILED:", what, detail)

    def build(rom, games, keys=None):
        driver.get(origin + "/index.html")
        wait.until(expected_conditions.element_to_be_clickable((By.ID, "build")))
        driver.find_element(By.ID, "rom").send_keys(rom)
        driver.find_element(By.ID, "games").send_keys("\n".join(games))
        if keys:
            driver.find_element(By.ID, "keys").send_keys(keys)
        driver.find_element(By.ID, "build").click()
        wait.until(lambda d: d.find_element(By.ID, "log").text != "")
        return driver.find_element(By.ID, "log").get_attribute("textContent")

    try:
        rom = os.path.join(samples, "bbc.gba")
        games = [os.path.join(samples, name) for name in ("ROCKS.ssd", "Galaxy.ssd", "maze.uef")]
        keys = os.path.join(samples, "kxkeys.cfg")
        with tempfile.TemporaryDirectory() as work:
            messages, image = native_build(native, work, rom, games, keys)
        log = build(rom, games, keys)
        check("the page shows kxappend's messages exactly", log == messages,
              repr(log) + " != " + repr(messages))
        wait.until(lambda d: d.find_element(By.ID, "download").is_displayed())
        check("the image is the native kxappend's, byte for byte",
              downloaded(driver, "download") == image)
        listing = driver.find_element(By.ID, "listing").get_attribute("textContent")
        check("the listing shows the games",
              all(name in listing for name in ("ROCKS", "Galaxy", "maze"))
              and "records found: 1 uef, 2 ssd" in listing, listing)
        links = [a.text for a in driver.find_elements(By.CSS_SELECTOR, "#extracted a")]
        check("each game is offered", links == ["Galaxy.ssd", "ROCKS.ssd", "maze.uef"], links)
        if screenshot:
            driver.save_screenshot(screenshot)

        with tempfile.TemporaryDirectory() as work:
            short_rom = os.path.join(work, "short.gba")
            with open(short_rom, "wb") as f:
                f.write(b"abc")
            tape = os.path.join(work, "tape.uef")
            with open(tape, "wb") as f:
                f.write(b"UEF File!\0\x0a\0" + b"\x00\x01\x02\x00\x00\x00ab")
            log = build(short_rom, [games[0]])
            check("a 3-byte ROM gets the positioning message", log == "Unable to seek to -4\n", log)
            check("no image is offered after a failed run",
                  not driver.find_element(By.ID, "download").is_displayed())
            log = build(rom, [tape])
            check("a tape image is skipped with the program's message and its reason",
                  log.startswith("Skipping games/tape.uef - problem with the data.\n"
                                 "kxappend: games/tape.uef: "), log)

        driver.get(origin + "/index.html")
        wait.until(expected_conditions.element_to_be_clickable((By.ID, "convert")))
        driver.find_element(By.ID, "database").send_keys(os.path.join(samples, "keys.db"))
        driver.find_element(By.ID, "convert").click()
        wait.until(lambda d: d.find_element(By.ID, "keyfile").is_displayed())
        native_keys = subprocess.run([os.path.join(native, "kxconvert"),
                                      os.path.join(samples, "keys.db"), "/dev/stdout"],
                                     capture_output=True).stdout
        check("the key file is kxconvert's", downloaded(driver, "keyfile") == native_keys)

        # Every request the page made went to its own origin (or to its own blobs).
        requests = []
        for entry in driver.get_log("performance"):
            if '"Network.requestWillBeSent"' in entry["message"]:
                import json
                requests.append(json.loads(entry["message"])["message"]["params"]["request"]["url"])
        foreign = [url for url in requests
                   if not (url.startswith(origin + "/") or url.startswith("blob:" + origin)
                           or url.startswith("data:"))]
        check("no request leaves the page's origin", requests and not foreign, foreign)
        errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        check("the console has no errors", not errors, errors)
    finally:
        driver.quit()
        server.shutdown()
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
