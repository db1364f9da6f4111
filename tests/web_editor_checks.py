"""The page as a cartridge editor: compact rows with their details on demand, cards on a phone,
sorting, removing several rows at once, the drop zone, a folder added, and the cartridges that
kxappend --split would fill. Called by web_test.py's main with its page and helpers."""
import os
import re
import subprocess
import zipfile

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys


def set_viewport(driver, width, height):
    """Sizes the window so that the page itself is width x height."""
    driver.set_window_size(width, height)
    inner = driver.execute_script("return [innerWidth, innerHeight]")
    driver.set_window_size(2 * width - inner[0], 2 * height - inner[1])


def press_keys(driver, *keys):
    """Presses the keys on whatever has focus, the first held while the others go."""
    chain = ActionChains(driver)
    if len(keys) > 1:
        chain.key_down(keys[0]).send_keys(*keys[1:]).key_up(keys[0])
    else:
        chain.send_keys(keys[0])
    chain.perform()


def editor_checks(driver, page, check, native_build, write, downloaded, native, rom, keys, games,
                  work):
    window = driver.get_window_size()
    rocks = open(games[0], "rb").read()
    active = lambda: driver.switch_to.active_element

    def keys_down(*pressed):
        press_keys(driver, *pressed)

    def names():
        return [r[0] for r in page.row_data()]

    # Compact rows: 19 games and the bar fit one screen of 1280 x 900, none behind the bar.
    nineteen = [write(os.path.join(work, "editor", "nineteen", "Game%02d.ssd" % i), rocks)
                for i in range(19)]
    set_viewport(driver, 1280, 900)
    page.load()
    page.pick("rom", rom)
    page.pick("keys", keys)
    page.pick("games", *nineteen)
    shown = driver.execute_script("""
        window.scrollTo(0, 0);
        const bar = document.getElementById('cartridge-bar').getBoundingClientRect();
        const rows = [...document.querySelectorAll('#game-list tbody tr[data-index]')];
        return [rows.length, rows.filter((r) => {
                  const box = r.getBoundingClientRect();
                  return box.top >= 0 && box.bottom <= bar.top + 1; }).length,
                Math.max(...rows.map((r) => r.getBoundingClientRect().height)), innerHeight];""")
    check("19 games are all in view at 1280 x 900, above the cartridge bar, in rows of about "
          "30 px", shown[:2] == [19, 19] and shown[2] <= 34, shown)

    # Details open with Enter (focus goes into the name field), editing works there, Escape goes
    # back to the row and Enter closes them.
    driver.execute_script("arguments[0].focus()", page.el("select-all"))
    keys_down(Keys.TAB)
    row_details = lambda: page.rows()[0].find_element(By.CLASS_NAME, "details")
    closed = not row_details().is_displayed()
    keys_down(Keys.ENTER)
    opened = row_details().is_displayed() and active().get_attribute("class") == "name"
    before = page.plans()
    keys_down(Keys.CONTROL, "a")
    keys_down("Renamed" + Keys.TAB)
    page.wait.until(lambda d: page.plans() != before)
    before = page.plans()
    keys_down(Keys.CONTROL, "a")
    keys_down("A S K L 0x0d 32 . 0x0c 0x04 0x03 1 2 3 4" + Keys.TAB)
    page.wait.until(lambda d: page.plans() != before)
    edited = (names()[0], page.rows()[0].find_element(By.CLASS_NAME, "keys").get_attribute("value"),
              row_details().is_displayed())
    keys_down(Keys.ESCAPE)
    back = active() == page.rows()[0]
    keys_down(Keys.ENTER)
    check("a row's details open with Enter into its name field, keep name and key edits, and "
          "close again", closed and opened and back and not row_details().is_displayed()
          and edited == ("Renamed", "A S K L 0x0d 0x20 . 0x0c 0x04 0x03 1 2 3 4", True),
          (closed, opened, back, edited))

    # A phone: one card a game (name, kind and size, status), its details under it, nothing
    # wider than the screen.
    set_viewport(driver, 390, 900)
    long_name = write(os.path.join(work, "editor", "long", "AVeryLongNameIndeed.ssd"), rocks)
    page.load()
    page.pick("rom", rom)
    page.pick("games", *games, long_name)
    page.open_details(3)
    cards = driver.execute_script("""
        const rows = [...document.querySelectorAll('#game-list tbody tr[data-index]')];
        const box = (e) => e.getBoundingClientRect();
        return [document.scrollingElement.scrollWidth, innerWidth,
                rows.map((r) => [...r.querySelectorAll('td.name-text, td.kind, td.size, td.status')]
                                  .every((c) => box(c).left >= box(r).left - 1
                                                && box(c).right <= box(r).right + 1
                                                && c.offsetHeight > 0)),
                box(rows[3].querySelector('td.details')).top >= box(rows[3].querySelector('td.kind')).bottom,
                rows[0].innerText.replace(/\\s+/g, ' ')];""")
    check("at 390 px each game is one card (name, kind and size, status) and its details open "
          "under it, nothing wider than the screen",
          cards[0] <= cards[1] and all(cards[2]) and cards[3]
          and re.search(r"ROCKS.*disc.*2\.3 KiB.*✓", cards[4]), cards)
    driver.set_window_size(window["width"], window["height"])

    # Sort A-Z: by stored name, A-Z without regard to case, games of one name kept in their
    # order, in one change; the image is kxappend's given the files in that order.
    first = write(os.path.join(work, "editor", "x", "GAME.ssd"), b"x" * 2304)
    second = write(os.path.join(work, "editor", "y", "GAME.ssd"), b"y" * 3584)
    picked = [games[2], first, games[0], second, games[1]]
    page.load()
    page.pick("rom", rom)
    page.pick("keys", keys)
    page.pick("games", *picked)
    plans = int(page.plans())
    page.el("sort").click()
    page.wait.until(lambda d: int(page.plans()) != plans)
    order = [picked[i] for i in (4, 1, 3, 0, 2)]
    check("Sort A-Z orders the list by stored name, keeping games of one name in order, in one "
          "change", page.row_data() == [("Galaxy", "ssd", 3584), ("GAME", "ssd", 2304),
                                        ("GAME", "ssd", 3584), ("maze", "uef", 32917),
                                        ("ROCKS", "ssd", 2304)]
          and int(page.plans()) == plans + 1, (page.row_data(), page.plans(), plans))
    # The run's lines in order (where its last warning falls among them depends on how standard
    # output is buffered, in a pipe or on the page).
    appending = lambda text: [line for line in text.split("\n") if line.startswith("Appending")]
    log = page.build()
    expected = native_build(native, rom, order, keys)
    check("the sorted list builds kxappend's image of the files in that order",
          (appending(log), downloaded(driver, "download"))
          == (appending(expected[0]), expected[1]), (log, expected[0]))

    # Several rows selected (by click and by Space on a row) are removed at once, in one change.
    five = [write(os.path.join(work, "editor", "five", "G%d.ssd" % i), bytes([i]) * 512)
            for i in range(5)]
    page.load()
    page.pick("rom", rom)
    page.pick("games", *five)
    page.rows()[1].find_element(By.CSS_SELECTOR, ".select input").click()
    driver.execute_script("arguments[0].focus()", page.rows()[3])
    keys_down(Keys.SPACE)
    label = page.el("remove-selected").text
    plans = int(page.plans())
    page.el("remove-selected").click()
    page.wait.until(lambda d: int(page.plans()) != plans)
    check("two selected rows are removed at once by \"Remove 2 selected\", in one change",
          label == "Remove 2 selected" and names() == ["G0", "G2", "G4"]
          and int(page.plans()) == plans + 1 and not page.el("remove-selected").is_enabled(),
          (label, names(), page.plans(), plans))
    log = page.build()
    check("the list left builds kxappend's image of the games left",
          (log, downloaded(driver, "download")) == native_build(native, rom, [five[0], five[2], five[4]]), log)

    # Buttons pressed again before the list is drawn anew act on their row where it is now: Down
    # twice moves it two places, Remove twice takes only that game.
    plans = int(page.plans())
    page.open_details(0)
    driver.execute_script("""
        const b = document.querySelector('#game-list tbody tr .down');
        b.click(); b.click();""")
    page.wait.until(lambda d: int(page.plans()) >= plans + 2)
    moved = names()
    page.open_details(2)
    plans = int(page.plans())
    driver.execute_script("""
        const b = document.querySelectorAll('#game-list tbody tr')[2].querySelector('.remove');
        b.click(); b.click();""")
    page.wait.until(lambda d: int(page.plans()) > plans)
    check("a button pressed twice before its row is drawn again acts on that row where it is "
          "now: Down twice moves it two places, Remove twice takes one game",
          moved == ["G2", "G4", "G0"] and names() == ["G2", "G4"], (moved, names()))
    page.el("select-all").click()
    page.el("remove-selected").click()
    page.wait.until(lambda d: page.rows() == [])
    check("every game selected and removed leaves the list empty, the drop zone large",
          "empty" in page.el("drop-zone").get_attribute("class"))

    # The drop zone is lit while files are dragged over the page, and goes out when they leave
    # or are dropped.
    lit = driver.execute_script("""
        const zone = document.getElementById('drop-zone');
        const files = new DataTransfer();
        files.items.add(new File([new Uint8Array(512)], 'DROPPED.ssd'));
        const send = (type) => document.body.dispatchEvent(
            new DragEvent(type, { dataTransfer: files, bubbles: true, cancelable: true }));
        const seen = [];
        send('dragenter'); send('dragover'); seen.push(zone.classList.contains('dragging'));
        send('dragleave'); seen.push(zone.classList.contains('dragging'));
        send('dragenter'); send('drop'); seen.push(zone.classList.contains('dragging'));
        return seen;""")
    page.wait.until(lambda d: len(page.rows()) == 1)
    check("the drop zone is lit while files are dragged over the page, not after they leave or "
          "are dropped", lit == [True, False, False] and names() == ["DROPPED"], lit)

    # A folder picked is taken by kxappend's folder rule: its game files and its archives' games
    # in byte order of their names, not its subfolders; what it leaves out is said.
    folder = os.path.join(work, "editor", "Games")
    write(os.path.join(folder, "ROCKS.ssd"), rocks)
    write(os.path.join(folder, "Galaxy.ssd"), open(games[1], "rb").read())
    write(os.path.join(folder, "notes.txt"), b"notes\n")
    write(os.path.join(folder, "deeper", "maze.uef"), open(games[2], "rb").read())
    with zipfile.ZipFile(os.path.join(folder, "more.zip"), "w") as z:
        z.writestr("maze.uef", open(games[2], "rb").read(), zipfile.ZIP_DEFLATED)
    native_image = os.path.join(work, "editor", "folder.gba")
    subprocess.run([os.path.join(native, "kxappend"), "-i", rom, "-k", keys, "-o", native_image,
                    folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    page.load()
    page.pick("rom", rom)
    page.pick("keys", keys)
    page.pick("folder", folder)
    check("a folder picked gives its games by kxappend's folder rule, and says what it leaves out",
          names() == ["Galaxy", "ROCKS", "maze"] and "notes.txt" in page.text("log")
          and "deeper" in page.text("log"), (names(), page.text("log")))
    page.build()
    check("the folder's image is native kxappend's given the folder",
          downloaded(driver, "download") == open(native_image, "rb").read())

    # Too large for one cartridge: the bar says how many cartridges kxappend --split fills, by
    # kxappend's own count.
    tight = write(os.path.join(work, "editor", "tight", "tight.gba"),
                  open(rom, "rb").read() + bytes(32 * 1024 * 1024 - 4096 - 36000))
    page.load()
    page.pick("rom", tight)
    page.pick("games", *games)
    hint = subprocess.run([os.path.join(native, "kxappend"), "-i", tight, "-o",
                           os.path.join(work, "editor", "tight.gba")] + games,
                          capture_output=True, text=True).stderr
    count = re.search(r"the games need (\d+) GBA cartridges", hint)
    split = page.text("bar-split")
    check("an image too large says how many cartridges kxappend --split would fill",
          count and page.el("bar-split").is_displayed()
          and split.startswith("needs %s cartridges" % count.group(1)), (split, hint))
