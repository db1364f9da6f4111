#!/usr/bin/python3
"""The page's kept work and undo, checked as a person uses them: a reload offers the cartridge
back and, restored, it builds the same bytes; Start afresh forgets it; replacing or leaving a
list with edits not built asks first, and each answer does what it says; Ctrl+Z and the Undo
button take the list back an edit at a time, a removed game with its bytes; and a browser whose
storage fails says so in a line and still builds.

web_test.py's main calls keep_checks(); alone: web_keep_checks.py SITE_DIR NATIVE_BIN SAMPLES
"""
import os
import shutil
import sys
import tempfile

from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions


def keep_checks(page, check, native, samples, work):
    # web_test imports this module
    from web_test import downloaded, drop_small_games, native_build, write
    driver = page.driver
    rom = os.path.join(samples, "bbc.gba")
    keys = os.path.join(samples, "kxkeys.cfg")
    games = [os.path.join(samples, name) for name in ("ROCKS.ssd", "Galaxy.ssd", "maze.uef")]
    body = lambda attribute: driver.find_element(By.TAG_NAME, "body").get_attribute(attribute)

    def saved(since=None):
        """Waits until the list as last planned is in the browser's storage (and, given the
        count of saves `since`, a save after it)."""
        page.wait.until(lambda d: body("data-kept-plans") == page.plans()
                        and body("data-kept") != since)

    def built_and_saved():
        before = body("data-kept")
        page.build()
        saved(before)

    undo_key = lambda: undo_key_on(driver)

    def load():
        page.load()
        page.wait.until(lambda d: body("data-keeping"))

    def fresh():
        """A page with nothing kept and nothing offered."""
        load()
        if page.el("kept").is_displayed():
            before = body("data-kept")
            page.el("afresh").click()
            page.wait.until(lambda d: body("data-kept") != before)

    def keys_of(row):
        return page.rows()[row].find_element(By.CLASS_NAME, "keys").get_attribute("value")

    def restore():
        before = page.plans()
        page.el("restore").click()
        page.wait.until(lambda d: page.plans() != before and not page.el("kept").is_displayed()
                        and d.switch_to.active_element == page.el("build"))
        saved()

    # Picked files, moved, renamed and with keys typed: reloaded and restored, the list is as it
    # was and builds the image it built before, which the key file offered rebuilds natively.
    fresh()
    check("a page with nothing kept offers nothing, and Undo waits for an edit",
          not page.el("kept").is_displayed() and not page.el("undo").is_enabled())
    page.pick("rom", rom)
    page.pick("keys", keys)
    page.pick("games", *games)
    page.press(0, "down")
    page.fill(1, "name", "Rocks2")
    page.fill(2, "keys", "A S K L 0x0d 32 . 0x0c 0x04 0x03 1 2 3 4")
    rows, typed = page.row_data(), keys_of(2)
    built_and_saved()
    image = downloaded(driver, "download")
    load()
    offer = page.text("kept-text")
    check("a reload offers the kept cartridge in one line",
          page.el("kept").is_displayed() and offer.startswith("Your cartridge from today at ")
          and offer.endswith(": 3 games, bbc.gba.") and page.rows() == [], offer)
    restore()
    check("restored, the list has its names, order and keys, and nothing to undo",
          (page.row_data(), keys_of(2)) == (rows, typed) and not page.el("undo").is_enabled()
          and "bbc.gba" in page.text("rom-checks") and "kxkeys.cfg" in page.text("keys-status"),
          (page.row_data(), keys_of(2)))
    check("a restored list that was built leaves without asking",
          not driver.execute_script(leave_asks))
    page.build()
    key_file = write(os.path.join(work, "kept", "kxkeys.cfg"), downloaded(driver, "keys-download"))
    native_image = native_build(native, rom, [games[1], games[0], games[2]], key_file,
                                leaves=["Galaxy.ssd", "Rocks2.ssd", "maze.uef"])[1]
    rebuilt = downloaded(driver, "download")
    check("the restored list builds the bytes it built before the reload, as kxappend does",
          rebuilt == image and rebuilt == native_image)

    # A move made just before a reload, while its save still waits, is saved as the page goes.
    page.press(0, "down")
    moved = page.row_data()
    load()
    restore()
    check("an edit made just before a reload comes back with the rest", page.row_data() == moved,
          page.row_data())

    # An image opened for editing, one game renamed and one removed, built, then moved: restored,
    # the opened games keep what their records held, the move still asks before leaving, and
    # moved back the list builds what it built before.
    opened = write(os.path.join(work, "kept", "old.gba"), native_build(native, rom, games, keys)[1])
    fresh()
    page.pick("rom", rom)
    page.el("image").send_keys(opened)
    before = page.plans()
    page.el("open").click()
    page.wait.until(lambda d: page.plans() != before)
    page.fill(0, "name", "Galaxia")
    page.press(2, "remove")
    check("an edited list not built asks before the page is left",
          driver.execute_script(leave_asks))
    page.build()
    image = downloaded(driver, "download")
    page.press(0, "down")
    rows, problems = page.row_data(), page.problems()
    saved()
    load()
    restore()
    check("a restored opened image keeps its rows and problems, and its edits not built ask",
          (page.row_data(), page.problems()) == (rows, problems)
          and driver.execute_script(leave_asks), (page.row_data(), problems))
    page.press(1, "up")
    page.build()
    check("a restored opened image builds the bytes it built before the reload",
          downloaded(driver, "download") == image)

    # A list of 600 games, whose files go into storage in more than one go, comes back whole.
    names = ["K%03d.ssd" % i for i in range(600)]
    files = [write(os.path.join(work, "kept-long", name), bytes([i % 251]) * 256)
             for i, name in enumerate(names)]
    fresh()
    page.pick("rom", rom)
    before = page.plans()
    drop_small_games(driver, names)
    page.wait.until(lambda d: page.plans() != before)
    saved()
    load()
    restore()
    count = page.el("game-list").get_attribute("aria-rowcount")
    log = page.build()
    check("a list of 600 games comes back whole and builds as kxappend builds it",
          count == "601" and (log, downloaded(driver, "download")) == native_build(native, rom, files),
          (count, log[:200]))

    # Start afresh forgets the kept cartridge: the next visit offers nothing.
    load()
    before = body("data-kept")
    page.el("afresh").click()
    page.wait.until(lambda d: body("data-kept") != before)
    shown = page.el("kept").is_displayed()
    load()
    check("Start afresh forgets the kept cartridge", not shown and not page.el("kept").is_displayed()
          and page.rows() == [])

    # Opening an image over a list with edits not built asks: Cancel keeps the list, OK replaces
    # it. A list just built is replaced without a question.
    fresh()
    page.pick("rom", rom)
    page.pick("games", games[0], games[1])
    page.press(0, "down")
    rows = page.row_data()
    page.el("image").send_keys(opened)
    answers = []
    for accept in (False, True):
        before = page.plans()
        page.el("open").click()
        alert = page.wait.until(expected_conditions.alert_is_present())
        asked = alert.text
        alert.accept() if accept else alert.dismiss()
        if accept:
            page.wait.until(lambda d: page.plans() != before)
        answers.append((asked, page.row_data(), page.text("listing")))
    check("Open over unbuilt edits asks; Cancel keeps the list as it was",
          "not built" in answers[0][0] and answers[0][1] == rows
          and "was not opened: the list stays as it is" in answers[0][2], answers[0])
    check("Open over unbuilt edits, answered OK, replaces the list with the image's games",
          [name for name, _, _ in answers[1][1]] == ["ROCKS", "Galaxy", "maze"], answers[1])
    page.build()
    before = page.plans()
    page.el("open").click()
    page.wait.until(lambda d: page.plans() != before)
    try:
        driver.switch_to.alert.dismiss()
        unasked = False
    except NoAlertPresentException:
        unasked = True
    check("Open over a list just built asks nothing", unasked)
    page.build()
    page.press(0, "remove")
    check("an edit after the build asks again before leaving", driver.execute_script(leave_asks))
    undo_key()
    page.wait.until(lambda d: len(page.rows()) == 3)
    check("undone back to the list built, leaving asks nothing",
          not driver.execute_script(leave_asks))

    # Undo: Ctrl+Z and the Undo button take the list back an edit at a time, and the list is
    # planned again: a removed game comes back with its bytes, and a result built from the list
    # is withdrawn. Ctrl+Z in a text field is the field's own.
    fresh()
    page.pick("rom", rom)
    page.pick("keys", keys)
    page.pick("games", *games)
    original = page.row_data()
    found = keys_of(2)
    page.press(1, "remove")
    page.build()
    without = downloaded(driver, "download")
    focused = driver.switch_to.active_element.get_attribute("id")
    undo_key()
    page.wait.until(lambda d: len(page.rows()) == 3)
    check("Ctrl+Z after a removal brings the game back and withdraws the image built",
          page.row_data() == original and not page.el("download").is_displayed()
          and without == native_build(native, rom, [games[0], games[2]], keys)[1], focused)
    page.press(0, "down")
    page.fill(0, "name", "Renamed")
    page.fill(2, "keys", "A S K L 0x0d 32 . 0x0c 0x04 0x03 1 2 3 4")
    before = page.plans()
    field = page.rows()[0].find_element(By.CLASS_NAME, "name")
    field.send_keys("x")
    undo_key()
    in_field = (field.get_attribute("value"), page.plans() == before)
    field.send_keys(Keys.ESCAPE)
    steps = []
    for press in (lambda: page.el("undo").click(), undo_key, undo_key):
        before = page.plans()
        press()
        page.wait.until(lambda d: page.plans() != before)
        steps.append((page.row_data(), keys_of(2)))
    check("Ctrl+Z in a name field undoes the typing there, not the list",
          in_field == ("Renamed", True), in_field)
    names = [[name for name, _, _ in rows] for rows, _ in steps]
    check("each undo goes one edit further back: keys, rename, move",
          names == [["Renamed", "ROCKS", "maze"], ["Galaxy", "ROCKS", "maze"],
                    ["ROCKS", "Galaxy", "maze"]] and steps[0][1] == found
          and steps[2][0] == original, steps)
    sorted_and_back = []
    for press in (lambda: page.el("sort").click(), undo_key):
        before = page.plans()
        press()
        page.wait.until(lambda d: page.plans() != before)
        sorted_and_back.append([name for name, _, _ in page.row_data()])
    check("a sort A-Z is undone in one step",
          sorted_and_back[0] != sorted_and_back[1] and page.row_data() == original,
          sorted_and_back)
    page.build()
    check("after undoing, the list builds the image kxappend makes of it",
          downloaded(driver, "download") == native_build(native, rom, games, keys)[1])

    # Storage that is missing, or full, is said in a line; the page still builds.
    storage_faults = [
        ("missing", "Object.defineProperty(window, 'indexedDB', { get: () => undefined });",
         "not available"),
        ("full", "IDBObjectStore.prototype.put = function () {"
                 " throw new DOMException('full', 'QuotaExceededError'); };", "storage is full"),
    ]
    for what, source, words in storage_faults:
        script = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                        {"source": source})["identifier"]
        try:
            load()
            page.pick("rom", rom)
            page.pick("games", games[0])
            page.wait.until(lambda d: page.el("keep-status").is_displayed())
            note = page.text("keep-status")
            page.build()
            check("storage %s: one line says work is not kept, and the page builds" % what,
                  words in note and "not kept" in note and "\n" not in note
                  and downloaded(driver, "download") == native_build(native, rom, games[:1])[1],
                  note)
        finally:
            driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                   {"identifier": script})
    fresh()


# Whether leaving the page now would ask first.
leave_asks = """
    const leaving = new Event("beforeunload", { cancelable: true });
    window.dispatchEvent(leaving);
    return leaving.defaultPrevented;"""


def undo_key_on(driver):
    ActionChains(driver).key_down(Keys.CONTROL).send_keys("z").key_up(Keys.CONTROL).perform()


def main():
    import web_test
    site, native, samples = (os.path.abspath(a) for a in sys.argv[1:4])
    server = web_test.serve(site)
    driver = web_test.browser()
    page = web_test.Page(driver, "http://127.0.0.1:%d" % server.server_address[1])
    failed = []

    def check(what, ok, detail=""):
        print("ok:" if ok else "FAILED:", what, "" if ok else detail)
        if not ok:
            failed.append(what)

    work = tempfile.mkdtemp()
    try:
        keep_checks(page, check, native, samples, work)
    finally:
        driver.quit()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
