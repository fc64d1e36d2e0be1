#!/usr/bin/python3
"""The browser page's figures: what a browser downloads (vokrel.js, vokrel.wasm, vokrel.data and
the page's own files, each gzipped as a web server would send them; goal below 1 MB), and the wall
time the machine takes for one 50 Hz guest frame in headless Chromium (goal below 2 ms, 10x real
time): the guest at its prompt, run 20 ms of guest time at a time as the page's animation frames
run it, each frame the guest ends turned into canvas pixels as the page does, in three rounds of
500 frames (10 guest seconds), the best round counted.

    page_bench.py PAGE_DIR [--chromium chromium]"""

import argparse
import asyncio
import gzip
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "web"))
from devtools import Browser, PageServer  # noqa: E402

FRAMES = 500
ROUNDS = 3
RUN_FRAMES = """(() => {
    const started = performance.now();
    vokrel.runGuestFrames(%d);
    return performance.now() - started;
})()""" % FRAMES


def page_sizes(page):
    sizes = []
    for root, _, files in os.walk(page):
        for name in sorted(files):
            path = os.path.join(root, name)
            data = open(path, "rb").read()
            sizes.append((os.path.relpath(path, page), len(data), len(gzip.compress(data, 9))))
    return sizes


async def frame_times(page, chromium):
    with PageServer(page) as server:
        async with Browser(chromium) as browser:
            tab = await browser.new_tab()
            await tab.open(server.url + "index.html?paused")
            await tab.evaluate("vokrel.runFrames(150)")  # to the prompt
            return [await tab.evaluate(RUN_FRAMES) / FRAMES for _ in range(ROUNDS)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("page", help="the built page (build/web/page)")
    parser.add_argument("--chromium", default="chromium")
    args = parser.parse_args()

    sizes = page_sizes(args.page)
    print("%-24s %10s %10s" % ("file", "bytes", "gzipped"))
    for name, size, packed in sizes:
        print("%-24s %10d %10d" % (name, size, packed))
    total = sum(packed for _, _, packed in sizes)
    print("%-24s %10d %10d   (goal below 1,000,000 gzipped)" % ("page", sum(s for _, s, _ in sizes), total))

    times = asyncio.run(frame_times(args.page, args.chromium))
    best = min(times)
    print("guest frame (20 ms of guest time): %.3f ms of wall time, %.1fx real time "
          "(rounds: %s; goal below 2 ms)" % (best, 20 / best, ", ".join("%.3f" % t for t in times)))


if __name__ == "__main__":
    main()
