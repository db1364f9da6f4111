"""The page's module on a thread of its own: it runs there whether the page is served or the
single file is opened from disk, a browser without workers is told so in words, and while a long
job runs the page keeps answering, says how far the job has got, and starts no other job."""
import os

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

# Where the module runs: its thread's global scope, and whether the page's own thread has it.
where_it_runs = """
    const done = arguments[arguments.length - 1];
    kxTest.where().then((scope) => done([scope, typeof createKxtools]));"""

# Records, while a job runs, the page's timer ticks (every 20 ms) and how many of them fell
# while the list was being planned, and every status line shown.
watch = """
    window.seen = { ticks: 0, planningTicks: 0, texts: [] };
    const status = document.getElementById('list-status');
    new MutationObserver(() => {
        if (!status.hidden && status.textContent) window.seen.texts.push(status.textContent);
    }).observe(status, { attributes: true, childList: true, characterData: true, subtree: true });
    window.ticking = setInterval(() => {
        ++window.seen.ticks;
        if (status.textContent.startsWith('Working out')) ++window.seen.planningTicks;
    }, 20);"""

# A drop of many small games, as the drop handler reads it; Build and the first row's Remove
# pressed while it runs.
drop_many = """
    const files = [];
    for (let i = 0; i < arguments[0]; ++i)
        files.push(new File([new Uint8Array(256)], 'G' + i + '.ssd'));
    const drop = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(drop, 'dataTransfer', { value: { files, types: ['Files'] } });
    document.body.dispatchEvent(drop);
    const busy = document.body.dataset.busy;
    document.getElementById('build').click();
    document.querySelector('#game-list tbody tr .remove').click();
    return busy;"""


def worker_checks(driver, page, check, site, rom, game):
    """`page` is the served page's; `site` the folder with kxtools.html; `rom` a ROM file and
    `game` a game's."""
    for label, url in (("served", None), ("kxtools.html from disk",
                                          "file://" + os.path.join(site, "kxtools.html"))):
        page.load(url)
        scope, here = driver.execute_async_script(where_it_runs)
        check("%s: the module runs on a thread of its own, not the page's" % label,
              scope == "DedicatedWorkerGlobalScope" and here == "undefined", (scope, here))

    # From disk, a run that ends inside the module is followed by a fresh thread, started again
    # from the page's own text, which builds.
    page.pick("rom", rom)
    page.pick("games", game)
    page.fail_a_build(1)
    page.build()
    check("kxtools.html from disk: after a failure inside the module a fresh one builds",
          page.text("summary").startswith("✓ Built: 1 game,"), page.text("summary"))

    # A browser that runs no workers: the page says so, and offers nothing that would fail.
    script = driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                    {"source": "delete window.Worker;"})
    try:
        driver.get(page.origin + "/index.html")
        WebDriverWait(driver, 30).until(lambda d: page.el("page-status").is_displayed())
        check("without workers the page says why it cannot work",
              "Web Worker" in page.text("page-status") and not page.el("build").is_enabled(),
              page.text("page-status"))
    finally:
        driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                               {"identifier": script["identifier"]})

    # A drop of 20,000 games after one picked: the page's timer keeps ticking while the module's
    # thread reads and plans them, the status line says how far reading has got and that the
    # list is being planned, and Build or a removal pressed meanwhile does nothing.
    count = 20000
    page.load()
    page.pick("rom", rom)
    page.pick("games", game)
    before = page.plans()
    driver.execute_script(watch)
    busy = driver.execute_script(drop_many, count)
    page.wait.until(lambda d: page.plans() != before)
    seen = driver.execute_script("clearInterval(window.ticking); return window.seen;")
    texts = seen["texts"]
    reading = [t for t in texts if t.startswith("Reading the games: ")]
    check("a long drop says how far reading has got, then that the list is planned",
          reading and reading[0] != "Reading the games: 20,000 of 20,000."
          and reading[-1] == "Reading the games: 20,000 of 20,000."
          and "Working out what each of the 20,000 games becomes." in texts, texts)
    check("the page answers while the module's thread plans a long list",
          seen["planningTicks"] >= 3, seen)
    body = driver.find_element(By.TAG_NAME, "body")
    page.wait.until(lambda d: body.get_attribute("data-busy") == "")
    first = page.row_data()[0][0]
    check("a job or an edit pressed for while another job runs is not started",
          busy == "true" and not body.get_attribute("data-build-ms")
          and page.text("summary") == "" and first == os.path.splitext(os.path.basename(game))[0]
          and page.text("bar-text").split(" ")[0].replace(",", "") == str(count + 1),
          (busy, page.text("summary"), first, page.text("bar-text")))
