#!/usr/bin/python3
"""The page's speed and memory on a 32 MiB image (a 16 MiB ROM and 80 disc images of 200 KiB) in
headless Chromium, against the native kxappend on the same files.

Speed: from the click on Build to the download offered, best of 5 fresh page loads, and
kxappend's own run inside it; native kxappend best of 10 (the machine may be shared: the best
run is the one least disturbed). Memory: the renderer process's peak
resident size (VmHWM) over one build in a fresh browser, and its resident size after each of 10
builds in a row (garbage collected first), to show whether it grows.

Many gzip members: a compressed state followed by 40,000 and by 200,000 empty gzip members,
from the pick to the row in the list (in the page), against native kxappend on the same file.

A long list: 16 drops of 4,096 games one after another (each drop's time in the page, from the
drop to the list planned and drawn; the dropped files are made first, untimed), one drop of
65,535 games, and a move, a removal, a rename and a key edit in that list: once with files of
256 bytes, each of which the checks warn of (65,535 lines of problems), once with discs of 768
bytes whose catalogues they take as they are.

Usage: bench/web_bench.py SITE_DIR NATIVE_BIN [build|gzip|list ...]
"""
import gzip
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from web_test import browser, serve, Page  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        for c in children.get(p, []):
            found.append(c)
            todo.append(c)
    return found


def renderers(driver):
    pids = []
    for pid in descendants(driver.service.process.pid):
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                if b"--type=renderer" in f.read():
                    pids.append(pid)
        except OSError:
            pass
    return pids


def status_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def build_once(page, rom, games):
    page.pick("rom", rom)
    page.pick("games", *games)
    page.build()
    body = page.driver.find_element(By.TAG_NAME, "body")
    return float(body.get_attribute("data-build-ms")) / 1000, float(
        body.get_attribute("data-run-ms")) / 1000


# Sets the page to note, on its next plan, how long it took since now (window.took, in ms).
note_next_plan = """
    window.t0 = performance.now();
    new MutationObserver((m, o) => { window.took = performance.now() - window.t0; o.disconnect(); })
        .observe(document.body, { attributes: true, attributeFilter: ["data-plans"] });"""


def in_page(driver, page, script, *args):
    """Runs `script` after note_next_plan; the seconds until the page's next plan."""
    before = page.plans()
    driver.execute_script(note_next_plan + script, *args)
    page.wait.until(lambda d: page.plans() != before)
    return driver.execute_script("return window.took") / 1000


def gzip_members(site, native):
    with tempfile.TemporaryDirectory() as work:
        no_keys = os.path.join(work, "none.cfg")
        open(no_keys, "w").close()
        rom = os.path.join(work, "rom.gba")
        with open(rom, "wb") as f:
            f.write(bytes(4096))
        server = serve(site)
        origin = "http://127.0.0.1:%d" % server.server_address[1]
        driver = browser()
        try:
            page = Page(driver, origin)
            page.wait._timeout = 900
            for count in (40000, 200000):
                state = os.path.join(work, "members%d" % count, "state.uef")
                os.makedirs(os.path.dirname(state))
                with open(state, "wb") as f:
                    f.write(gzip.compress(os.urandom(32 * 1024)) + gzip.compress(b"") * count)
                start = time.perf_counter()
                # The state is no UEF file once unpacked: kxappend unpacks it whole, then skips it.
                subprocess.run([os.path.join(native, "kxappend"), "-i", rom, "-k", no_keys, "-o",
                                os.path.join(work, "out.gba"), state],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                native_time = time.perf_counter() - start
                page.load()
                before = page.plans()
                driver.execute_script(note_next_plan)
                page.el("games").send_keys(state)
                page.wait.until(lambda d: page.plans() != before)
                took = driver.execute_script("return window.took") / 1000
                print("%d empty gzip members after a state (%.1f MiB): pick to row %.3f s; "
                      "native kxappend %.3f s" % (count, os.path.getsize(state) / 1048576, took,
                                                  native_time))
        finally:
            driver.quit()
            server.shutdown()


# A drop's files, made before the drop is timed (making many thousands of files in a script
# takes longer than the page takes over them).
make_games = """
    const bytes = arguments[2] ? new Uint8Array(arguments[2]) : new Uint8Array(256);
    window.dropped = [];
    for (let i = 0; i < arguments[0]; ++i)
        window.dropped.push(new File([bytes], "G" + arguments[1] + "_" + i + ".ssd"));"""


def clean_disc():
    """A disc of three sectors whose catalogue holds one file, $.!BOOT, started by *EXEC."""
    disc = bytearray(768)
    disc[0:16] = b"GAME\0\0\0\0!BOOT  $"
    disc[0x105:0x108] = bytes([8, 0x30, 3])
    disc[0x10c:0x110] = bytes([0, 1, 0, 2])
    return list(disc)

# The drop, as the drop handler reads it (a DataTransfer of many thousands is slow to fill from a
# script).
drop_games = """
    const drop = new Event("drop", { bubbles: true, cancelable: true });
    Object.defineProperty(drop, "dataTransfer",
                          { value: { files: window.dropped, types: ["Files"] } });
    document.body.dispatchEvent(drop);"""


def dropped(driver, page, count, batch, disc=None):
    """The seconds from a drop of `count` games to the list planned and drawn."""
    driver.execute_script(make_games, count, batch, disc)
    return in_page(driver, page, drop_games)

# The first row's details opened, where its buttons and fields are.
open_first = """
    const toggle = document.querySelector('#game-list tr[data-index="0"] .toggle');
    if (toggle.getAttribute('aria-expanded') !== 'true') toggle.click();"""

press_first = open_first + """
    document.querySelector('#game-list tr[data-index="0"] .' + arguments[0]).click();"""

# A field of the first row given a value, as a person types it and leaves the field.
fill_first = open_first + """
    const field = document.querySelector('#game-list tr[data-index="0"] .' + arguments[0]);
    field.value = arguments[1];
    field.dispatchEvent(new Event("change"));"""


def answered(driver):
    """How many games the module answered, and loaded, for the last plan."""
    return driver.execute_script(
        "return [document.body.dataset.answered, document.body.dataset.plannedAfresh]")


def loaded_page(origin):
    driver = browser()
    page = Page(driver, origin)
    page.wait._timeout = 900
    driver.set_script_timeout(900)  # making many thousands of files takes a while
    page.load()
    return driver, page


def long_list(site):
    server = serve(site)
    origin = "http://127.0.0.1:%d" % server.server_address[1]
    try:
        for what, disc in (("files of 256 bytes, each warned of", None),
                           ("discs of 768 bytes, none warned of", clean_disc())):
            print(what + ":")
            driver, page = loaded_page(origin)
            try:
                drops = [dropped(driver, page, 4096, k, disc) for k in range(16)]
                print("  16 drops of 4,096 games: %.1f s in all; each (s): %s" %
                      (sum(drops), " ".join("%.2f" % t for t in drops)))
            finally:
                driver.quit()
            driver, page = loaded_page(origin)
            try:
                whole = dropped(driver, page, 65535, 0, disc)
                steps = []
                for script, args in ((press_first, ["down"]), (press_first, ["remove"]),
                                     (fill_first, ["name", "RENAMED"]),
                                     (fill_first, ["keys", "A S K L 0x0d 32 . 0x0c 0x04 0x03"])):
                    steps.append((in_page(driver, page, script, *args), answered(driver)))
                print("  one drop of 65,535 games: %.1f s; then (s, games answered/loaded) %s"
                      % (whole, "; ".join("%s %.3f (%s/%s)" % (name, t, a[0], a[1]) for
                                          name, (t, a) in zip(("a move", "a removal",
                                                               "a rename", "a key edit"),
                                                              steps))))
            finally:
                driver.quit()
    finally:
        server.shutdown()


def main():
    site, native = (os.path.abspath(a) for a in sys.argv[1:3])
    parts = sys.argv[3:] or ["build", "gzip", "list"]
    if "gzip" in parts:
        gzip_members(site, native)
    if "list" in parts:
        long_list(site)
    if "build" in parts:
        image_build(site, native)


def image_build(site, native):
    with tempfile.TemporaryDirectory() as work:
        rom = os.path.join(work, "rom.gba")
        with open(rom, "wb") as f:
            f.write(os.urandom(16 * 1024 * 1024))
        os.makedirs(os.path.join(work, "games"))
        games = []
        for i in range(80):
            games.append(os.path.join(work, "games", "game%02d.ssd" % i))
            with open(games[-1], "wb") as f:
                f.write(os.urandom(200 * 1024))
        no_keys = os.path.join(work, "none.cfg")  # empty: default keys, and nothing said
        open(no_keys, "w").close()
        native_times = []
        for _ in range(10):
            start = time.perf_counter()
            subprocess.run([os.path.join(native, "kxappend"), "-i", rom, "-k", no_keys,
                            "-o", os.path.join(work, "out.gba")] + games,
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            native_times.append(time.perf_counter() - start)
        server = serve(site)
        origin = "http://127.0.0.1:%d" % server.server_address[1]

        page_times, run_times = [], []
        driver = browser()
        try:
            page = Page(driver, origin)
            page.wait._timeout = 300
            for _ in range(5):
                page.load()
                whole, run = build_once(page, rom, games)
                page_times.append(whole)
                run_times.append(run)
        finally:
            driver.quit()

        driver = browser()
        try:
            page = Page(driver, origin)
            page.wait._timeout = 300
            page.load()
            resident = []
            for i in range(10):
                if i == 0:
                    build_once(page, rom, games)
                    peak = max(status_kib(pid, "VmHWM") for pid in renderers(driver))
                else:
                    page.build()
                driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
                time.sleep(0.5)
                resident.append(max(status_kib(pid, "VmRSS") for pid in renderers(driver)))
        finally:
            driver.quit()
            server.shutdown()
    page, run, nat = min(page_times), min(run_times), min(native_times)
    print("32 MiB image: click on Build to download offered %.3f s (runs %s); kxappend's run "
          "on the page %.3f s; native kxappend %.3f s; click to download / native %.1f"
          % (page, " ".join("%.3f" % t for t in page_times), run, nat, page / nat))
    print("renderer peak resident over the first build: %.0f MiB; resident after each of 10 "
          "builds (MiB): %s" % (peak / 1024, " ".join("%.0f" % (r / 1024) for r in resident)))


if __name__ == "__main__":
    main()
