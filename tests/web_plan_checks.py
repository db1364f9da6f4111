"""The page's plan of a long list: a move, a removal, a rename or a key edit loads no game again
and is answered with the games it changes alone (the module keeps the rest), while the games
stored under one name are still told by their places, as kxappend groups them, and the image
is still kxappend's."""
import os
import time

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.keys import Keys

# A drop of files made in the page from a byte each, as the drop handler reads it.
drop_files = """
    const files = new DataTransfer();
    for (const [name, fill] of arguments[0])
        files.items.add(new File([new Uint8Array(256).fill(fill)], name));
    document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: files, bubbles: true,
                                                       cancelable: true }));"""


def plan_checks(page, check, work, rom, native):
    from web_test import downloaded, native_build, write

    driver = page.driver

    def counts():
        data = driver.execute_script("return {...document.body.dataset}")
        return int(data["plannedAfresh"]), int(data["answered"])

    def row(index):
        return driver.find_element("css selector", '#game-list tr[data-index="%d"]' % index)

    def details(index):
        """Row `index` with its details open, where its fields and buttons are."""
        toggle = row(index).find_element("class name", "toggle")
        if toggle.get_attribute("aria-expanded") != "true":
            toggle.click()
        return row(index)

    def planned(action):
        before = page.plans()
        action()
        page.wait.until(lambda d: page.plans() != before)
        return counts()

    def press(index, cls):
        return planned(lambda: details(index).find_element("class name", cls).click())

    def fill(index, cls, value):
        details(index)
        # Opening the details may draw the rows in view again: the field is found once they are.
        for _ in range(5):
            try:
                field = row(index).find_element("class name", cls)
                field.send_keys(Keys.CONTROL, "a")
                break
            except StaleElementReferenceException:
                time.sleep(0.2)
        return planned(lambda: field.send_keys(value + Keys.TAB))

    def same_name_problems():
        return sorted(p for p in page.problems() if "same name" in p)

    def twins(*pairs):
        """The problems said of games stored under one name: (game, its file, the others)."""
        return sorted("Game %d (%s) is stored under the same name, TWIN, as game %s: \"Make the "
                      "names distinct\" gives each its own." % pair for pair in pairs)

    # Two files named TWIN.ssd (of different bytes) among 300 games: games 1 and 4.
    names = [("TWIN.ssd", 1), ("G000.ssd", 2), ("G001.ssd", 3), ("TWIN.ssd", 4)] + \
        [("G%03d.ssd" % i, i % 251) for i in range(2, 298)]
    files = [write(os.path.join(work, "plan", str(i), name), bytes([fill]) * 256)
             for i, (name, fill) in enumerate(names)]
    page.load()
    page.pick("rom", rom)
    dropped = planned(lambda: driver.execute_script(drop_files, names))
    check("a drop of 300 games loads and answers each once", dropped == (300, 300), dropped)
    check("two games of one name are told by their places",
          same_name_problems() == twins((1, "TWIN.ssd", "4"), (4, "TWIN.ssd", "1")),
          same_name_problems())

    steps = []
    steps.append(press(0, "down"))  # G000, TWIN, G001, TWIN
    moved = same_name_problems()
    steps.append(press(0, "remove"))  # TWIN, G001, TWIN
    removed = same_name_problems()
    note = details(2).find_element("css selector", ".name-cell .note").text
    steps.append(fill(1, "name", "TWIN"))  # three of one name
    renamed = same_name_problems()
    steps.append(fill(5, "keys", "A S K L 0x0d 32 . 0x0c 0x04 0x03 1 2 3 4"))
    check("a move and a removal answer no game, a rename and a key edit the one game, and none "
          "loads a game again", steps == [(0, 0), (0, 0), (0, 1), (0, 1)], steps)
    check("moved apart, the games of one name are told by their new places",
          moved == twins((2, "TWIN.ssd", "4"), (4, "TWIN.ssd", "2")), moved)
    check("a game removed between them moves their places up",
          removed == twins((1, "TWIN.ssd", "3"), (3, "TWIN.ssd", "1"))
          and note == "⚠ same name as game 1", (removed, note))
    check("a game renamed to their name joins them",
          renamed == twins((1, "TWIN.ssd", "2, 3"), (2, "G001.ssd", "1, 3"),
                           (3, "TWIN.ssd", "1, 2")), renamed)
    more = planned(
        lambda: driver.execute_script(drop_files, [("M%d.ssd" % i, i) for i in range(3)]))
    check("three games added to the list are the three answered", more == (3, 3), more)
    more_files = [write(os.path.join(work, "plan-more", "M%d.ssd" % i), bytes([i]) * 256)
                  for i in range(3)]

    log = page.build()
    order = [files[0], files[2], files[3]] + files[4:] + more_files
    leaves = [os.path.basename(f) for f in order]
    leaves[1] = "TWIN.ssd"
    expected = native_build(native, rom, order, key_text="G004.ssd A S K L 0x0d 32 . 0x0c 0x04 "
                            "0x03 1 2 3 4\n", leaves=leaves)
    check("the list so changed builds as kxappend builds it",
          (log, downloaded(driver, "download")) == expected, log[:300])

    # Keys for games added to a list with a key file: an entry found by its name's spelling,
    # one found apart from case (the first in byte order of those the list's names find), and
    # one whose name the list has no other spelling of.
    keys = write(os.path.join(work, "plan-keys", "kxkeys.cfg"),
                 b"abc.ssd A B C D E F G H I J 1 2 3 4\n"
                 b"ABC.ssd K L M N O P Q R S T 5 6 7 8\n"
                 b"zed.ssd U V W X Y Z 0 1 2 3 9 9 9 9\n")
    spelt = [write(os.path.join(work, "plan-keys", str(i), name), bytes([i]) * 256)
             for i, name in enumerate(["ABC.ssd", "Abc.ssd", "zed.ssd"])]
    page.load()
    page.pick("rom", rom)
    page.pick("keys", keys)
    for game in spelt:
        page.pick("games", game)
    shown = [details(i).find_element("class name", "keys").get_attribute("value")
             for i in range(3)]
    check("games added one at a time find the entries a whole list finds",
          shown == ["K L M N O P Q R S T 5 6 7 8"] * 2 + ["U V W X Y Z 0 1 2 3 9 9 9 9"], shown)
    log = page.build()
    check("and build as kxappend builds them",
          (log, downloaded(driver, "download")) == native_build(native, rom, spelt, keys),
          log[:300])
