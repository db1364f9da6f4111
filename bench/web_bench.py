#!/usr/bin/python3
"""A 32 MiB image (a 16 MiB ROM and 80 disc images of 200 KiB) built on the page in headless
Chromium, against the native kxappend on the same files; best of 3 each.

Usage: bench/web_bench.py SITE_DIR NATIVE_BIN
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from web_test import browser, serve  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support import expected_conditions  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402


def main():
    site, native = (os.path.abspath(a) for a in sys.argv[1:3])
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
        native_times = []
        for _ in range(3):
            start = time.perf_counter()
            subprocess.run([os.path.join(native, "kxappend"), "-i", rom, "-k", "none.cfg",
                            "-o", os.path.join(work, "out.gba")] + games,
                           check=True, stdout=subprocess.DEVNULL)
            native_times.append(time.perf_counter() - start)
        server = serve(site)
        origin = "http://127.0.0.1:%d" % server.server_address[1]
        driver = browser()
        page_times, run_times = [], []
        try:
            for _ in range(3):
                driver.get(origin + "/index.html")
                wait = WebDriverWait(driver, 300)
                wait.until(expected_conditions.element_to_be_clickable((By.ID, "build")))
                driver.find_element(By.ID, "rom").send_keys(rom)
                driver.find_element(By.ID, "games").send_keys("\n".join(games))
                driver.find_element(By.ID, "build").click()
                wait.until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute(
                    "data-build-ms"))
                ms = driver.find_element(By.TAG_NAME, "body").get_attribute("data-build-ms")
                page_times.append(float(ms) / 1000)
                run_ms = driver.find_element(By.TAG_NAME, "body").get_attribute("data-run-ms")
                run_times.append(float(run_ms) / 1000)
        finally:
            driver.quit()
            server.shutdown()
    page, run, nat = min(page_times), min(run_times), min(native_times)
    print("32 MiB image: kxappend's run on the page %.3f s, native %.3f s, ratio %.1f; the "
          "whole Build (files read into memory, run, listing, 80 games offered) %.3f s"
          % (run, nat, run / nat, page))


if __name__ == "__main__":
    main()
