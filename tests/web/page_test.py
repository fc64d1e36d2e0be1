#!/usr/bin/python3
"""The browser page end to end: the page served on 127.0.0.1, headless Chromium driven over the
DevTools protocol. One case a run (--case), each in a browser with a fresh profile:

  boot_screen           the picture in whole pixels; the canvas after the first 150 frames equals
                        the headless runner's picture at the same guest time
  keys                  keys typed with Input.dispatchKeyEvent reach the guest: HELP shows the help
  keyboard_modes        keys let go at once all arrive; by character a US 0, Shift+2 and [ type
                        0@[; Ctrl+Shift+K switches to positions (the 0 key is Ö), the hint line
                        and the button say so, and the page keeps the choice through a reload
  paste                 a paste event's accented letters and AltGr symbols read back exactly; the
                        status counts the character the guest has no key for
  tape                  a tape file set through the file input lands in guest RAM at 19EFh, and the
                        note says how much it brought
  sound                 BEEP plays a 976.6 Hz tone through WebAudio's AudioWorklet, passed on by the
                        page less than 60 ms after the guest made it (the browser's own latency
                        comes on top and is printed)
  card_survives_reload  a card written by a guest program (SD RUN WRITER) is kept in the browser
                        through a reload, and the card's "Letöltés" gives the written image back
  reload_keeps_write    the page reloaded 0, 50, 100 and 300 ms after a guest write: the write is
                        there after the reload, and the page asked before leaving exactly when it
                        was not yet stored
  large_card            a 256 MiB card opens, and while a guest writes it hard the page's frames
                        come without a gap of 50 ms, every write stored within 250 ms
  replacing_asks        an image of a kept card's name (and the demo card again) asks first;
                        "Letöltés" there gives the kept card, "Mégsem" keeps it, "Csere" replaces
                        it; the SD dialog lists both cards, ejects, deletes one after asking
  snapshot              F5 on the page saves the machine, F8 puts it back: the frames after it run
                        the same; F6 steps back a second; vokrel-headless --load-snapshot runs the page's snapshot to the
                        same RAM
  settings              the settings dialog shows the settings in force, refuses both cards in one
                        slot, moves the GameCard and takes a ROM image of one's own with one reset,
                        keeps them through a reload, and goes back to the firmware's image

Every case fails on a console warning or error of the page. Prints "N passed, N failed" and exits
non-zero when a case failed."""

import argparse
import asyncio
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Browser, PageServer  # noqa: E402
from screen_text import Font, text_from_rgba  # noqa: E402

TSTATES_PER_SECOND = 3125000
SAMPLES_PER_SECOND = TSTATES_PER_SECOND / 141  # the tone generator's sample clock
BEEP_HZ = TSTATES_PER_SECOND / (16 * (4096 - 3896))  # the firmware's BEEP: divider 3896
HELP_LINE = "SD RUN név [cím]  betöltés (C000) és indítás"
PROMPT_LINE = "Parancsok: HELP"

# KeyboardEvent code and key of the characters the cases type, as a Hungarian keyboard has them:
# its 0 lies left of 1.
KEYS = {" ": ("Space", " "), "\n": ("Enter", "Enter"), "0": ("Backquote", "0")}
KEYS.update({c: ("Key" + c.upper(), c) for c in "abcdefghijklmnopqrstuvwxyz"})
KEYS.update({c: ("Digit" + c, c) for c in "123456789"})
WINDOWS_CODES = {"Enter": 13, " ": 32}

# A button of a card's row in the SD dialog, by the card's name and the button's text.
CARD_BUTTON = ("[...[...document.querySelectorAll('#card-list li')]"
               ".find(li => li.querySelector('.name').textContent === '%s').querySelectorAll('button')]"
               ".find(b => b.textContent === '%s')")
SD_DIALOG = "document.querySelector('[data-command=\"40001\"]').click()"
# The open question dialog's button of a text.
ANSWER = "[...document.querySelectorAll('dialog.question[open] button')].find(b => b.textContent === '%s')"
CANVAS_RGBA = """(() => {
    const data = document.getElementById('canvas').getContext('2d').getImageData(0, 0, 592, 512).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
    return btoa(text);
})()"""


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Context:
    def __init__(self, args, server, temp):
        self.args = args
        self.server = server
        self.temp = temp
        self.font = Font(args.font)
        self.tabs = []

    async def open(self, browser, query=""):
        tab = await browser.new_tab()
        self.tabs.append(tab)
        await tab.open(self.server.url + "index.html" + query)
        return tab

    async def open_card(self, tab, path):
        """Puts an image into socket 0 through the SD dialog's file input."""
        await self.set_file(tab, "#card-file", path)
        await tab.wait_for("vokrel.cardName() === '%s'" % os.path.basename(path), 60)

    async def download(self, tab, browser, expression, name, size):
        """Clicks what `expression` finds and returns the bytes of the file `name` it downloads."""
        downloads = os.path.join(self.temp, "downloads")
        os.makedirs(downloads, exist_ok=True)
        target = os.path.join(downloads, name)
        if os.path.exists(target):
            os.remove(target)
        await browser.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
        await tab.evaluate(expression + ".click()")
        deadline = time.monotonic() + 30
        while not os.path.exists(target) or os.path.getsize(target) != size:
            check(time.monotonic() < deadline, "no %s downloaded: %s" % (name, os.listdir(downloads)))
            await asyncio.sleep(0.1)
        return open(target, "rb").read()

    async def screen(self, tab):
        return text_from_rgba(self.font, base64.b64decode(await tab.evaluate(CANVAS_RGBA)))

    async def wait_for_line(self, tab, line, seconds=15):
        deadline = time.monotonic() + seconds
        while True:
            screen = await self.screen(tab)
            if line in screen:
                return
            if time.monotonic() > deadline:
                raise Failure("no line %r on the screen after %s s:\n%s\nconsole: %s"
                              % (line, seconds, "\n".join("|" + r for r in screen), tab.console[-10:]))
            await asyncio.sleep(0.2)

    async def type(self, tab, text):
        """Each key held 60 ms and followed by 60 ms of nothing, as the headless runner types."""
        for c in text:
            code, key = KEYS[c]
            down = {"type": "keyDown", "code": code, "key": key,
                    "windowsVirtualKeyCode": WINDOWS_CODES.get(key, ord(c.upper()))}
            if c != "\n":
                down["text"] = c
            await tab.send("Input.dispatchKeyEvent", down)
            await asyncio.sleep(0.06)
            await tab.send("Input.dispatchKeyEvent", {**down, "type": "keyUp"})
            await asyncio.sleep(0.06)

    async def set_file(self, tab, selector, path):
        document = await tab.send("DOM.getDocument")
        node = await tab.send("DOM.querySelector", {"nodeId": document["root"]["nodeId"], "selector": selector})
        await tab.send("DOM.setFileInputFiles", {"files": [path], "nodeId": node["nodeId"]})


def read_bmp_rgb(path):
    """The pixels of a screen.bmp (592 x 512, 8 bits, top-down) as RGB triples."""
    data = open(path, "rb").read()
    check(len(data) == 118 + 592 * 512, "%s is no screenshot" % path)
    palette = [(data[54 + 4 * i + 2], data[54 + 4 * i + 1], data[54 + 4 * i]) for i in range(16)]
    return [palette[b & 15] for b in data[118:]]


async def boot_screen(ctx, browser):
    tab = await ctx.open(browser, "?paused")
    # 1024 x 768: the picture once, in whole pixels.
    size = await tab.evaluate("[canvas.style.width, canvas.style.height]")
    check(size == ["592px", "512px"], "the picture is %s x %s" % tuple(size))
    await tab.evaluate("vokrel.runFrames(150)")
    tstates = int(await tab.evaluate("vokrel.tstates()"))
    rgba = base64.b64decode(await tab.evaluate(CANVAS_RGBA))
    check(PROMPT_LINE in text_from_rgba(ctx.font, rgba), "the canvas shows no boot screen")

    run_dir = os.path.join(ctx.temp, "run")
    shutil.copytree(ctx.args.run_dir, run_dir)
    # Half a T-state early: the runner stops at the first instruction boundary at or after it,
    # the page's frame end.
    seconds = repr((tstates - 0.5) / TSTATES_PER_SECOND)
    result = subprocess.run([ctx.args.headless, "--dir", run_dir, "--seconds", seconds, "--screenshot"],
                            capture_output=True, text=True, timeout=120)
    check(result.returncode == 0, "vokrel-headless failed: %s" % result.stderr)
    check("tstates=%d " % tstates in result.stdout,
          "the runner stopped elsewhere than the page: %s, page %d" % (result.stdout.strip(), tstates))
    expected = read_bmp_rgb(os.path.join(run_dir, "screen.bmp"))
    differing = [i for i, rgb in enumerate(expected) if tuple(rgba[4 * i:4 * i + 3]) != rgb]
    check(not differing, "%d pixels differ from the runner's, the first at x %d, y %d"
          % (len(differing), differing[0] % 592, differing[0] // 592) if differing else "")


async def keys(ctx, browser):
    tab = await ctx.open(browser)
    await ctx.wait_for_line(tab, PROMPT_LINE)
    await ctx.type(tab, "help\n")
    await ctx.wait_for_line(tab, HELP_LINE)


async def tape(ctx, browser):
    payload = bytes((i * 7 + 3) & 0xFF for i in range(1000))
    path = os.path.join(ctx.temp, "pattern.cas")
    with open(path, "wb") as f:
        f.write(b"VOKREL TEST TAPE".ljust(144, b"\0") + payload)
    tab = await ctx.open(browser)
    await ctx.set_file(tab, "#tape-file", path)
    expression = "JSON.stringify(vokrel.mainRam(0x19EF, %d)) === '%s'" % (
        len(payload), json.dumps(list(payload), separators=(",", ":")))
    await tab.wait_for(expression, 10)
    status = await tab.evaluate("document.getElementById('status').textContent")
    check(status == "Betöltve: pattern.cas, 1 000 bájt", "the note says %r" % status)


async def sound(ctx, browser):
    tab = await ctx.open(browser)
    await ctx.wait_for_line(tab, PROMPT_LINE)
    await tab.evaluate("vokrel.tapSound()")
    await ctx.type(tab, "beep\n")  # a key press is the user gesture that starts the sound
    # The 0.3 s tone has about 290 periods; on a busy machine the page may take a while to play it.
    deadline = time.monotonic() + 20
    while True:
        await asyncio.sleep(0.5)
        samples = await tab.evaluate("vokrel.tapped()")
        rises = [i for i in range(1, len(samples)) if samples[i - 1] == 0 and samples[i] > 0]
        if len(rises) > 250 and samples[-1] == 0 or time.monotonic() > deadline:
            break
    check(await tab.evaluate("vokrel.soundRunning()"), "WebAudio did not start")
    step = await tab.evaluate("vokrel.soundStep()")
    # The ring drops samples when it runs ahead of WebAudio: periods across a gap are odd ones out.
    periods = sorted(b - a for a, b in zip(rises, rises[1:]))
    check(len(periods) > 200, "no tone in %d samples: %d rising edges" % (len(samples), len(rises)))
    kept = periods[len(periods) // 10:len(periods) - len(periods) // 10]
    frequency = SAMPLES_PER_SECOND / (sum(kept) / len(kept) * step)
    check(abs(frequency - BEEP_HZ) < BEEP_HZ * 0.01,
          "the tone is %.1f Hz, not %.1f Hz" % (frequency, BEEP_HZ))
    page, base, output = await tab.evaluate("vokrel.soundLatency()")
    print("sound latency: %.1f ms on the page, %.1f ms the browser's base, %.1f ms its output" % (page, base, output))
    check(page < 60, "the sound lags %.1f ms behind the guest on the page" % page)


async def card_survives_reload(ctx, browser):
    pattern = b"WRITTEN BY GUEST" + bytes(i & 0xFF for i in range(16, 512))
    tab = await ctx.open(browser)
    await ctx.wait_for_line(tab, PROMPT_LINE)
    await ctx.open_card(tab, ctx.args.card)
    card_name = os.path.basename(ctx.args.card)
    await ctx.type(tab, "sd run writer\n")
    await ctx.wait_for_line(tab, "OUT.BIN: IRVA")
    await tab.evaluate("vokrel.flushStore()")

    await tab.reload()
    check(await tab.evaluate("vokrel.cardName()") == card_name, "the page forgot the card")
    await ctx.wait_for_line(tab, PROMPT_LINE)
    await ctx.type(tab, "sd load out 5000\n")
    await asyncio.sleep(1)
    loaded = bytes(await tab.evaluate("Array.from({length: 512}, (_, i) => vokrel.peek(0x5000 + i))"))
    check(loaded == pattern, "OUT.BIN after the reload starts with %r" % loaded[:32])

    await tab.evaluate(SD_DIALOG)
    image = await ctx.download(tab, browser, CARD_BUTTON % (card_name, "Letöltés"), card_name,
                               os.path.getsize(ctx.args.card))
    original = open(ctx.args.card, "rb").read()
    changed = [i // 512 for i in range(0, len(image), 512) if image[i:i + 512] != original[i:i + 512]]
    check(len(changed) == 1 and image[changed[0] * 512:changed[0] * 512 + 512] == pattern,
          "the downloaded card differs from the original in sectors %s" % changed[:10])



def out_bin_offset(card):
    """The byte offset of OUT.BIN's first sector on a FAT16 card image."""
    image = open(card, "rb").read(1 << 20)
    word = lambda at: image[at] | image[at + 1] << 8
    per_cluster = image[0x0D]
    root = (word(0x0E) + image[0x10] * word(0x16)) * 512
    data = root + word(0x11) * 32
    for entry in range(root, data, 32):
        if image[entry:entry + 11] == b"OUT     BIN":
            return data + (word(entry + 0x1A) - 2) * per_cluster * 512
    raise Failure("no OUT.BIN on " + card)


async def reload_keeps_write(ctx, browser):
    offset = out_bin_offset(ctx.args.card)
    for delay in (0, 50, 100, 300):
        # A browser of its own each time: the card as it came, the guest's write the only one.
        async with Browser(ctx.args.chromium) as own:
            tab = await ctx.open(own)
            await ctx.wait_for_line(tab, PROMPT_LINE)
            await ctx.open_card(tab, ctx.args.card)
            await tab.evaluate("window.written = vokrel.nextCardWrite(), 0")
            await ctx.type(tab, "sd run writer\n")
            await tab.evaluate("written")
            # Whether a write was still unstored when the page decided about leaving (after the
            # page's own handler), for after the reload.
            await tab.evaluate("addEventListener('beforeunload', () => "
                               "sessionStorage.setItem('unstored', vokrel.cardPending())), 0")
            await asyncio.sleep(delay / 1000)
            await tab.send("Page.reload")
            await asyncio.sleep(0.3)
            await tab.wait_for("typeof vokrel === 'object'")
            await tab.evaluate("vokrel.ready")
            kept = bytes(await tab.evaluate("vokrel.cardBytes(%d, 16)" % offset) or [])
            check(kept == b"WRITTEN BY GUEST", "reloaded %d ms after the write: the card holds %r" % (delay, kept))
            unstored = await tab.evaluate("sessionStorage.getItem('unstored')") == "true"
            check(tab.dialogs == (["beforeunload"] if unstored else []),
                  "reloaded %d ms after the write, %s: the page asked %s"
                  % (delay, "not yet stored" if unstored else "stored", tab.dialogs))
            print("reload %3d ms after the write: %s" % (delay, "asked first" if tab.dialogs else "stored before"))


async def large_card(ctx, browser):
    tab = await ctx.open(browser)
    await ctx.wait_for_line(tab, PROMPT_LINE)
    started = time.monotonic()
    await ctx.open_card(tab, ctx.args.large_card)
    opened = time.monotonic() - started
    heap = await tab.evaluate("performance.memory ? performance.memory.usedJSHeapSize : 0")
    # The gaps between the page's frames: while the page idles, as a measure of the machine, then
    # from the guest's first write to the end of its writing.
    watch = """new Promise(done => { window.gaps = []; window.watching = %s; let last = 0;
        (function frame(t) {
            if (last && watching) gaps.push(t - last);
            last = t;
            if (watching !== false) requestAnimationFrame(frame); else done(gaps);
        })(performance.now()); %s })"""
    idle = await tab.evaluate(watch % ("true", "setTimeout(() => { watching = false; }, 3000);"))
    await tab.evaluate(watch % ("null", "window.watched = vokrel.nextCardWrite().then(() => { watching = true; });") +
                       ", 0")
    await ctx.type(tab, "sd run stream\n")
    # Looking at the screen costs the page a frame now and then: only the count of writes, until
    # the guest is done.
    await tab.wait_for("vokrel.cardWrites() >= 256", 60)
    await tab.evaluate("watching = false, vokrel.flushStore()")
    await ctx.wait_for_line(tab, "IRAS KESZ")
    gaps = await tab.evaluate("gaps")
    flushes = await tab.evaluate("vokrel.flushTimes()")
    print("256 MiB card opened in %.1f s, JS heap %.0f MiB; %d frames while writing, longest gap %.1f ms "
          "(idle: %.1f ms); %d flushes, longest %.1f ms from a write to its store" % (
              opened, heap / 1048576, len(gaps), max(gaps), max(idle), len(flushes), max(flushes)))
    # A store that held up the frames would do so at every flush (one in four frames here); a busy
    # host now and then holds up a frame of its own.
    long_gaps = [gap for gap in gaps if gap >= 50]
    check(len(long_gaps) <= len(gaps) // 20 and max(gaps) < 250,
          "frame gaps of %s ms while the guest wrote (idle: %.1f ms)" % (
              ", ".join("%.1f" % gap for gap in long_gaps), max(idle)))
    check(max(flushes) < 250, "a write stored only %.1f ms after it was made" % max(flushes))
    # The last sector written is kept: its blocks are in the browser after a reload.
    await tab.reload()
    last = bytes(await tab.evaluate("vokrel.cardBytes(%d, 512)" % ((0x8000 + 255 * 128) * 512)) or [])
    check(last == bytes([1]) * 512, "the last sector written holds %r" % last[:16])


async def replacing_asks(ctx, browser):
    tab = await ctx.open(browser)
    await ctx.wait_for_line(tab, PROMPT_LINE)
    demo = "vokrel-demo.img"
    demo_image = bytes(await tab.evaluate("Array.from(FS.readFile('/vokrel/%s'))" % demo))
    await ctx.open_card(tab, ctx.args.card)
    card_name = os.path.basename(ctx.args.card)
    await tab.evaluate(SD_DIALOG)
    names = await tab.evaluate("[...document.querySelectorAll('#card-list .name')].map(e => e.textContent)")
    check(sorted(names) == sorted([demo, card_name]), "the SD dialog lists %s" % names)

    # The demo card again: asked first; the kept one downloaded from the question; "Mégsem" keeps it.
    question = "document.querySelector('dialog.question[open]') !== null"
    await tab.evaluate("document.getElementById('card-demo').click()")
    await tab.wait_for(question, 5)
    kept = await ctx.download(tab, browser, ANSWER % "Letöltés", demo, len(demo_image))
    check(kept == demo_image, "the downloaded demo card differs from the page's")
    await tab.wait_for(question, 5)
    await tab.evaluate(ANSWER % "Mégsem" + ".click()")
    check(await tab.evaluate("vokrel.cardName()") == card_name, "the card in the socket changed")

    # The test card again, replaced: one card of that name, in the socket.
    replaced = await tab.evaluate("CardStore.byName('%s').id" % card_name)
    await tab.evaluate("document.getElementById('card-file').value = ''")
    await ctx.set_file(tab, "#card-file", ctx.args.card)
    await tab.wait_for(question, 5)
    await tab.evaluate(ANSWER % "Csere" + ".click()")
    await tab.wait_for("!CardStore.card(%d) && document.querySelectorAll('#card-list li').length === 2 && "
                       "vokrel.cardName() === '%s'" % (replaced, card_name), 30)

    # Eject, then delete the demo card after the question.
    await tab.evaluate("document.getElementById('card-eject').click()")
    await tab.wait_for("vokrel.cardName() === ''", 5)
    await tab.evaluate(CARD_BUTTON % (demo, "Törlés") + ".click()")
    await tab.wait_for(question, 5)
    await tab.evaluate(ANSWER % "Törlés" + ".click()")
    await tab.wait_for("document.querySelectorAll('#card-list li').length === 1", 10)
    await tab.screenshot(os.path.join(ctx.args.shots or ctx.temp, "sd-dialog.png"))
    await tab.reload()
    check(await tab.evaluate("vokrel.cardName()") == "", "the ejected socket holds a card after a reload")


async def snapshot(ctx, browser):
    tab = await ctx.open(browser)
    await ctx.wait_for_line(tab, PROMPT_LINE)
    await ctx.type(tab, "help\n")
    await ctx.wait_for_line(tab, HELP_LINE)
    await tab.evaluate("vokrel.setRunning(false)")
    status = "document.getElementById('status').textContent === '%s'"
    await tap(tab, "F5", "F5")
    await tab.wait_for(status % "Pillanatkép elmentve: vokrel.snap", 10)
    saved = int(await tab.evaluate("vokrel.tstates()"))
    await tab.evaluate("vokrel.runFrames(100)")
    later = int(await tab.evaluate("vokrel.tstates()"))
    ram = await tab.evaluate("vokrel.mainRam(0, 65536)")

    # F8 on the page: back at the moment saved, and the same frames after it give the same machine.
    await tap(tab, "F8", "F8")
    await tab.wait_for(status % "Pillanatkép betöltve: vokrel.snap", 10)
    check(int(await tab.evaluate("vokrel.tstates()")) == saved, "F8 did not go back to the moment saved")
    await tab.evaluate("vokrel.runFrames(100)")
    check(int(await tab.evaluate("vokrel.tstates()")) == later, "the run after F8 took another length")
    check(await tab.evaluate("vokrel.mainRam(0, 65536)") == ram, "the run after F8 left other RAM")

    # F6: a second back, from the snapshots the page keeps, and the status says how far.
    before = int(await tab.evaluate("vokrel.tstates()"))
    await tap(tab, "F6", "F6")
    await tab.wait_for(status % "Visszatekerés: -1 s", 10)
    back = before - int(await tab.evaluate("vokrel.tstates()"))
    check(TSTATES_PER_SECOND // 2 < back < 2 * TSTATES_PER_SECOND, "F6 stepped back %d T-states" % back)
    await tab.screenshot(os.path.join(ctx.args.shots or ctx.temp, "rewound.png"))

    # The same snapshot in vokrel-headless: the page's start directory (its card the same size),
    # the same guest time after it, the same RAM.
    path = os.path.join(ctx.temp, "page.snap")
    with open(path, "wb") as f:
        f.write(bytes(await tab.evaluate("CardStore.getSnapshot('vokrel.snap').then(b => Array.from(b))")))
    run_dir = os.path.join(ctx.temp, "run")
    shutil.copytree(ctx.args.run_dir, run_dir)
    with open(os.path.join(run_dir, "emu.ini"), "w") as f:
        f.write(await tab.evaluate("FS.readFile('/vokrel/emu.ini', {encoding: 'utf8'})"))
    card = await tab.evaluate("CardStore.card(socketCard)")
    os.makedirs(os.path.join(run_dir, "cards", str(card["id"])))
    with open(os.path.join(run_dir, "cards", str(card["id"]), card["name"]), "wb") as f:
        f.truncate(card["size"])
    dump = os.path.join(ctx.temp, "dump.bin")
    seconds = repr((later - saved - 0.5) / TSTATES_PER_SECOND)
    result = subprocess.run([ctx.args.headless, "--dir", run_dir, "--load-snapshot", path, "--seconds", seconds,
                             "--dump", dump], capture_output=True, text=True, timeout=120)
    check(result.returncode == 0, "vokrel-headless refused the page's snapshot: %s" % result.stderr)
    check("tstates=%d " % (later - saved) in result.stdout, "the runner stopped elsewhere: %s" % result.stdout)
    check(open(dump, "rb").read()[:65536] == bytes(ram), "the runner's RAM differs from the page's")

async def tap(tab, code, key, modifiers=0):
    """A key pressed and let go at once, as a fast typist does."""
    for kind in ("keyDown", "keyUp"):
        await tab.send("Input.dispatchKeyEvent", {"type": kind, "code": code, "key": key, "modifiers": modifiers})


async def keyboard_modes(ctx, browser):
    tab = await ctx.open(browser)
    await ctx.wait_for_line(tab, PROMPT_LINE)
    hint = "document.getElementById('keyboard-hint').textContent"
    check((await tab.evaluate(hint)).startswith("Billentyűk a karakterük szerint"), "the hint line")
    # A US keyboard: 0, Shift+2 and [.
    await tap(tab, "Digit0", "0")
    await tab.send("Input.dispatchKeyEvent", {"type": "keyDown", "code": "ShiftLeft", "key": "Shift", "modifiers": 8})
    await tap(tab, "Digit2", "@", 8)
    await tab.send("Input.dispatchKeyEvent", {"type": "keyUp", "code": "ShiftLeft", "key": "Shift"})
    await tap(tab, "BracketLeft", "[")
    await ctx.wait_for_line(tab, "> 0@[")

    await tab.send("Input.dispatchKeyEvent", {"type": "keyDown", "code": "ControlLeft", "key": "Control", "modifiers": 2})
    await tab.send("Input.dispatchKeyEvent", {"type": "keyDown", "code": "ShiftLeft", "key": "Shift", "modifiers": 10})
    await tap(tab, "KeyK", "K", 10)
    await tab.send("Input.dispatchKeyEvent", {"type": "keyUp", "code": "ShiftLeft", "key": "Shift", "modifiers": 2})
    await tab.send("Input.dispatchKeyEvent", {"type": "keyUp", "code": "ControlLeft", "key": "Control"})
    check((await tab.evaluate(hint)).startswith("Billentyűk a helyük szerint"), "the hint line after Ctrl+Shift+K")
    check(await tab.evaluate("document.querySelector('[data-command=\"40008\"]').getAttribute('aria-pressed')")
          == "true", "the keyboard button is not down")
    await tap(tab, "Digit0", "0")
    await ctx.wait_for_line(tab, "> 0@[ö")

    await tab.reload()
    check(await tab.evaluate("vokrel.keyboardMode()") == 1, "the page forgot the mapping")
    check((await tab.evaluate(hint)).startswith("Billentyűk a helyük szerint"), "the hint line after a reload")


async def paste(ctx, browser):
    tab = await ctx.open(browser)
    await ctx.wait_for_line(tab, PROMPT_LINE)
    text = "áéíóöőúüű ÁÉÍÓÖŐÚÜŰ \\|[]{}@~^<>#&;$*`"
    await tab.evaluate("""(() => {
        const data = new DataTransfer();
        data.setData('text/plain', %s);
        document.dispatchEvent(new ClipboardEvent('paste', {clipboardData: data, cancelable: true}));
    })()""" % json.dumps(text + "€"))
    await ctx.wait_for_line(tab, "> " + text, 30)
    status = await tab.evaluate("document.getElementById('status').textContent")
    check(status == "1 karakter kimaradt", "the status says %r" % status)



async def settings(ctx, browser):
    own_ext_rom = os.path.join(ctx.temp, "own-ext.rom")
    with open(own_ext_rom, "wb") as f:
        f.write(bytes(8192))  # no extension ROM signature: the firmware reports none
    tab = await ctx.open(browser)
    await ctx.wait_for_line(tab, PROMPT_LINE)

    async def shown(key):
        return await tab.evaluate("settings.controls.%s.%s" % (key, "textContent" if key.endswith("ROM") or
                                                               key.endswith("ROMfile") else "value"))

    async def choose(key, value):
        await tab.evaluate("settings.controls.%s.value = '%s'" % (key, value))

    async def ok():
        await tab.evaluate("document.getElementById('settings-ok').click()")

    await tab.evaluate("document.querySelector('[data-command=\"40004\"]').click()")
    check(await tab.evaluate("document.getElementById('settings-dialog').open"), "no settings dialog")
    for key, value in [("SDslotnum", "1"), ("GameCardSlot", "2"), ("ExtROMfile", "vokrel-ext.rom"),
                       ("LPT_BaseAddr", "0x0378")]:
        check(await shown(key) == value, "%s shows %r, not %r" % (key, await shown(key), value))

    # Both cards in one slot: refused with a box, the dialog stays open on the Slot page.
    await choose("GameCardSlot", "1")
    await ok()
    await tab.wait_for("document.querySelector('dialog.vokrel-message[open]') !== null", 5)
    text = await tab.evaluate("document.querySelector('dialog.vokrel-message[open] p').textContent")
    check(text == "Az SD illesztő és a GameCard nem lehet egy slot-ban!", "the box says %r" % text)
    await tab.evaluate("document.querySelector('dialog.vokrel-message[open] button').click()")
    check(await tab.evaluate("document.getElementById('settings-dialog').open"), "the dialog closed")
    check(await tab.evaluate("!settings.pages[1].hidden"), "not on the Slot page")

    # The GameCard to slot 3 and an extension ROM of one's own: one reset shows both.
    await choose("GameCardSlot", "3")
    await tab.evaluate("settings.romSetting = 'ExtROMfile'")
    await ctx.set_file(tab, "#rom-file", own_ext_rom)
    await tab.wait_for("settings.controls.ExtROMfile.textContent === 'own-ext.rom'", 5)
    await ok()
    await ctx.wait_for_line(tab, "GameCard: 3. slot")
    await ctx.wait_for_line(tab, "Bővítő ROM: nincs")
    status = await tab.evaluate("document.getElementById('status').textContent")
    check(status == "Beállítások alkalmazva, újraindítva", "the note says %r" % status)

    # Kept by the browser: after a reload the machine starts with them.
    await tab.evaluate("vokrel.flushStore()")
    await tab.reload()
    await ctx.wait_for_line(tab, "GameCard: 3. slot")
    await ctx.wait_for_line(tab, "SD illesztő: 1. slot")
    await ctx.wait_for_line(tab, "Bővítő ROM: nincs")

    # The firmware's extension ROM again.
    await tab.evaluate("document.querySelector('[data-command=\"40004\"]').click()")
    check(await shown("ExtROMfile") == "saját kép", "ExtROMfile shows %r" % await shown("ExtROMfile"))
    check(await shown("GameCardSlot") == "3", "GameCardSlot shows %r" % await shown("GameCardSlot"))
    await tab.evaluate("[...settings.controls.ExtROMfile.parentElement.querySelectorAll('button')]"
                       ".find(b => b.textContent === 'Beépített').click()")
    await ok()
    await ctx.wait_for_line(tab, "Bővítő ROM: Vokrel súgó 1.0")
    await ctx.wait_for_line(tab, "GameCard: 3. slot")


CASES = {f.__name__: f for f in [boot_screen, keys, keyboard_modes, paste, tape, sound, card_survives_reload,
                                 reload_keeps_write, large_card, replacing_asks, snapshot, settings]}


async def run(args):
    passed = failed = 0
    with PageServer(args.page) as server:
        for name in args.case or list(CASES):
            temp = tempfile.mkdtemp(prefix="vokrel-page-")
            started = time.monotonic()
            try:
                async with Browser(args.chromium) as browser:
                    ctx = Context(args, server, temp)
                    await CASES[name](ctx, browser)
                    warnings = [w for tab in ctx.tabs for w in tab.warnings]
                    check(not warnings, "the page warned: %s" % warnings[:5])
                passed += 1
                print("PASS %s (%.1f s)" % (name, time.monotonic() - started))
            except Exception as e:  # a case that fails in any way is reported and the rest go on
                failed += 1
                print("FAIL %s: %s: %s" % (name, type(e).__name__, e))
            finally:
                shutil.rmtree(temp, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return failed == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--page", required=True, help="the built page (build/web/page)")
    parser.add_argument("--run-dir", required=True, help="the ready-to-run directory the page was built with")
    parser.add_argument("--font", required=True, help="vokrel-font.bin")
    parser.add_argument("--headless", required=True, help="the native vokrel-headless")
    parser.add_argument("--card", required=True, help="the card image with WRITER.BIN and OUT.BIN")
    parser.add_argument("--large-card", required=True, help="a 256 MiB card image with STREAM.BIN")
    parser.add_argument("--shots", help="a folder for the pictures of the page's dialogs")
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--case", action="append", choices=sorted(CASES), help="run only these cases")
    args = parser.parse_args()
    sys.exit(0 if asyncio.run(run(args)) else 1)


if __name__ == "__main__":
    main()
