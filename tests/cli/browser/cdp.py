"""A headless Chromium driven through its DevTools protocol, for the review
page's browser test: open a page, run script in it, move the mouse, press
keys, take screenshots and let downloads land in a folder.

    with Browser(work_dir) as browser:
        browser.open("file:///.../index.html")
        print(browser.evaluate("document.title"))
"""
import base64
import json
import os
import re
import shutil
import subprocess
import time

import websocket


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


class BrowserError(RuntimeError):
    pass


class Browser:
    def __init__(self, work, width=1400, height=1000):
        self.work = work
        self.width, self.height = width, height
        self.downloads = os.path.join(work, "downloads")
        self.process = None
        self.socket = None
        self.session = None
        self.next_id = 0
        self.events = []

    def __enter__(self):
        os.makedirs(self.downloads, exist_ok=True)
        flags = [
            "--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
            "--disable-extensions", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--mute-audio", "--hide-scrollbars",
            # Nothing the page does may reach a network.
            "--proxy-server=127.0.0.1:9",
            "--allow-file-access-from-files",
            "--remote-debugging-port=0",
            "--user-data-dir=" + os.path.join(self.work, "profile"),
            "--window-size=%d,%d" % (self.width, self.height),
        ]
        # Chromium's sandbox refuses to run as root, and only then is it left off.
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        self.process = subprocess.Popen([find_chromium()] + flags + ["about:blank"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
        address = None
        deadline = time.time() + 60
        seen = []
        while time.time() < deadline:
            line = self.process.stderr.readline()
            if not line:
                break
            seen.append(line)
            match = re.search(r"DevTools listening on (ws://\S+)", line)
            if match:
                address = match.group(1)
                break
        if not address:
            self.close()
            raise BrowserError("chromium gave no DevTools address:\n" + "".join(seen))
        self.socket = websocket.create_connection(address, timeout=60, suppress_origin=True)
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        self.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=self.downloads,
                  eventsEnabled=True)
        self.page("Page.enable")
        self.page("Runtime.enable")
        self.page("Emulation.setDeviceMetricsOverride", width=self.width, height=self.height,
                  deviceScaleFactor=1, mobile=False)
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.socket:
            try:
                self.socket.close()
            except Exception:
                pass
            self.socket = None
        if self.process:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None

    def _send(self, method, session, params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self.socket.send(json.dumps(message))
        while True:
            reply = json.loads(self.socket.recv())
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise BrowserError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def call(self, method, **params):
        """A command to the browser itself."""
        return self._send(method, None, params)

    def page(self, method, **params):
        """A command to the page."""
        return self._send(method, self.session, params)

    def wait_event(self, method, timeout=60):
        deadline = time.time() + timeout
        while time.time() < deadline:
            for i, event in enumerate(self.events):
                if event.get("method") == method:
                    del self.events[i]
                    return event.get("params", {})
            self.socket.settimeout(max(0.1, deadline - time.time()))
            try:
                self.events.append(json.loads(self.socket.recv()))
            except websocket.WebSocketTimeoutException:
                break
            finally:
                self.socket.settimeout(60)
        raise BrowserError("no %s within %d s" % (method, timeout))

    def open(self, url):
        self.events.clear()
        self.page("Page.navigate", url=url)
        self.wait_event("Page.loadEventFired")

    def reload(self):
        self.events.clear()
        self.page("Page.reload")
        self.wait_event("Page.loadEventFired")

    def evaluate(self, expression):
        """The value of a script expression (a promise is awaited)."""
        result = self.page("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise BrowserError("script failed: %s\n%s" % (
                details.get("exception", {}).get("description", details.get("text")), expression))
        return result["result"].get("value")

    def mouse(self, kind, x, y, buttons=0):
        self.page("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left" if kind != "mouseMoved"
                  or buttons else "none", buttons=buttons, clickCount=1 if kind != "mouseMoved" else 0)

    def click(self, x, y):
        self.mouse("mouseMoved", x, y)
        self.mouse("mousePressed", x, y, 1)
        self.mouse("mouseReleased", x, y, 0)

    def drag(self, start, end, steps=8):
        """The left button pressed at `start`, moved to `end` in steps, released."""
        self.mouse("mouseMoved", *start)
        self.mouse("mousePressed", *start, 1)
        for k in range(1, steps + 1):
            self.mouse("mouseMoved", start[0] + (end[0] - start[0]) * k / steps,
                       start[1] + (end[1] - start[1]) * k / steps, 1)
        self.mouse("mouseReleased", *end, 0)

    # The keys the page uses, as the browser's key events name them.
    KEYS = {"Enter": 13, "Escape": 27, "Delete": 46, "ArrowLeft": 37, "ArrowUp": 38, "ArrowRight": 39,
            "ArrowDown": 40}

    def key(self, name):
        if name in self.KEYS:
            code = self.KEYS[name]
            params = {"key": name, "code": name, "windowsVirtualKeyCode": code}
        else:
            params = {"key": name, "code": "Key" + name.upper(), "windowsVirtualKeyCode": ord(name.upper()),
                      "text": name}
        self.page("Input.dispatchKeyEvent", type="keyDown", **params)
        params.pop("text", None)
        self.page("Input.dispatchKeyEvent", type="keyUp", **params)

    def set_files(self, selector, paths):
        """Chooses `paths` in the file input at `selector`, as a person would."""
        root = self.page("DOM.getDocument")["root"]["nodeId"]
        node = self.page("DOM.querySelector", nodeId=root, selector=selector)["nodeId"]
        self.page("DOM.setFileInputFiles", nodeId=node, files=paths)

    def screenshot(self, path):
        data = self.page("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))

    def wait_download(self, name, timeout=30):
        path = os.path.join(self.downloads, name)
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(path) and not os.path.exists(path + ".crdownload"):
                return path
            time.sleep(0.1)
        raise BrowserError("no download of %s within %d s" % (name, timeout))
