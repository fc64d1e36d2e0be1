"""A small client of the Chrome DevTools protocol for the page tests and the page benchmark:
serves a folder on 127.0.0.1, starts headless Chromium with a fresh profile, and drives one tab
over the protocol's WebSocket (python3-websockets)."""

import asyncio
import base64
import functools
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time

import websockets

CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-default-apps", "--mute-audio", "--remote-debugging-port=0",
    "--window-size=1024,768",
]


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class PageServer:
    """python3's http.server on 127.0.0.1 and a free port, in a thread."""

    def __init__(self, directory):
        handler = functools.partial(_QuietHandler, directory=directory)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()


class Browser:
    """Headless Chromium with a profile of its own, removed at the end."""

    def __init__(self, executable="chromium"):
        self.executable = executable

    async def __aenter__(self):
        self.profile = tempfile.mkdtemp(prefix="vokrel-chromium-")
        self.process = subprocess.Popen(
            [self.executable, *CHROMIUM_FLAGS, "--user-data-dir=" + self.profile, "about:blank"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + 30
        while True:
            if os.path.exists(port_file):
                lines = open(port_file).read().split()
                if len(lines) >= 2:
                    break
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("Chromium did not open its DevTools port")
            await asyncio.sleep(0.05)
        self.socket = await websockets.connect(
            "ws://127.0.0.1:%s%s" % (lines[0], lines[1]), max_size=None)
        self.next_id = 0
        self.pending = {}
        self.listeners = []
        self.reader = asyncio.ensure_future(self._read())
        return self

    async def __aexit__(self, *exc):
        self.reader.cancel()
        await self.socket.close()
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    async def _read(self):
        async for text in self.socket:
            message = json.loads(text)
            if "id" in message:
                future = self.pending.pop(message["id"], None)
                if future and not future.done():
                    if "error" in message:
                        future.set_exception(RuntimeError(message["error"]))
                    else:
                        future.set_result(message.get("result", {}))
            else:
                for listener in list(self.listeners):
                    listener(message)

    async def send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        future = asyncio.get_event_loop().create_future()
        self.pending[self.next_id] = future
        await self.socket.send(json.dumps(message))
        return await asyncio.wait_for(future, 60)

    async def new_tab(self):
        target = await self.send("Target.createTarget", {"url": "about:blank"})
        attached = await self.send("Target.attachToTarget",
                                   {"targetId": target["targetId"], "flatten": True})
        tab = Tab(self, attached["sessionId"])
        await tab.send("Page.enable")
        await tab.send("Runtime.enable")
        return tab


class Tab:
    """One page of the browser: navigation, script, input and screenshots."""

    def __init__(self, browser, session):
        self.browser = browser
        self.session = session
        self.console = []
        self.warnings = []  # console warnings and errors, and exceptions
        self.dialogs = []  # the kinds of the page's own dialogs (beforeunload, ...), each accepted
        browser.listeners.append(self._event)

    def _event(self, message):
        if message.get("sessionId") != self.session:
            return
        if message["method"] == "Runtime.consoleAPICalled":
            args = message["params"]["args"]
            line = " ".join(str(a.get("value", a.get("description", ""))) for a in args)
            self.console.append(line)
            if message["params"]["type"] in ("warning", "error", "assert"):
                self.warnings.append(line)
        elif message["method"] == "Page.javascriptDialogOpening":
            self.dialogs.append(message["params"]["type"])
            asyncio.ensure_future(self.send("Page.handleJavaScriptDialog", {"accept": True}))
        elif message["method"] == "Runtime.exceptionThrown":
            details = message["params"]["exceptionDetails"]
            self.console.append("exception: " + details.get("exception", {}).get(
                "description", details.get("text", "")))
            self.warnings.append(self.console[-1])

    async def send(self, method, params=None):
        return await self.browser.send(method, params, self.session)

    async def evaluate(self, expression):
        """The value of a script expression; promises are waited for."""
        result = await self.send("Runtime.evaluate", {
            "expression": expression, "awaitPromise": True, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    async def open(self, url):
        """Loads the page and waits for the machine to start."""
        await self.send("Page.navigate", {"url": url})
        await self.wait_for("typeof vokrel === 'object'")
        await self.evaluate("vokrel.ready")

    async def reload(self):
        await self.send("Page.reload")
        await asyncio.sleep(0.2)
        await self.wait_for("typeof vokrel === 'object'")
        await self.evaluate("vokrel.ready")

    async def wait_for(self, expression, seconds=30):
        deadline = time.monotonic() + seconds
        while True:
            try:
                if await self.evaluate(expression):
                    return
            except RuntimeError:
                pass
            if time.monotonic() > deadline:
                raise TimeoutError("%s still false after %s s; console: %s"
                                   % (expression, seconds, self.console[-10:]))
            await asyncio.sleep(0.05)

    async def key(self, code, key, down, windows_code=0, text=None):
        params = {"type": "keyDown" if down else "keyUp", "code": code, "key": key,
                  "windowsVirtualKeyCode": windows_code}
        if down and text:
            params["type"] = "keyDown"
            params["text"] = text
        await self.send("Input.dispatchKeyEvent", params)

    async def screenshot(self, path):
        shot = await self.send("Page.captureScreenshot", {"format": "png"})
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
