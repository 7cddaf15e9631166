#!/usr/bin/python3
"""kestra serve from outside: over plain HTTP as any local client or foreign
page would reach it, and in headless Chromium as its user sees it.

  serve_test.py KESTRA http      the server's checks (always runs)
  serve_test.py KESTRA browser   the page in Chromium (skipped without it)
"""
import http.client
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77
# The drawing's module edge: #2d6a4f at 15 % over white.
EDGE_BOARD = tuple(round(255 - 0.15 * (255 - c)) for c in (0x2D, 0x6A, 0x4F))
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


class Board:
    def __init__(self, tool):
        self.tool = tool
        self.scratch = tempfile.mkdtemp(prefix="kestra-serve-")
        self.dir = os.path.join(self.scratch, "board")
        self.run("board", "create", self.dir)
        self.server = None

    def run(self, *args):
        r = subprocess.run([self.tool, "--board", self.dir, *args], capture_output=True, text=True,
                           timeout=60)
        if r.returncode != 0:
            raise AssertionError("kestra %s: %s%s" % (" ".join(args), r.stdout, r.stderr))
        return r.stdout

    def serve(self):
        self.server = subprocess.Popen([self.tool, "--board", self.dir, "serve", "--port", "0"],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.server.stdout.readline().strip()
        prefix = "http://127.0.0.1:"
        assert line.startswith(prefix) and "/?token=" in line, "first line: %r" % line
        self.url = line
        self.port = int(line[len(prefix):].split("/")[0])
        self.token = line.split("token=", 1)[1]
        assert len(self.token) >= 32, self.token

    def close(self):
        if self.server is not None:
            self.server.terminate()
            self.server.wait(timeout=30)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def faults(self):
        return json.loads(self.run("board", "show", "--json"))["faults"]


def request(board, method, path, headers=None, body=None, host=None):
    c = http.client.HTTPConnection("127.0.0.1", board.port, timeout=30)
    c.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
    c.putheader("Host", host if host is not None else "127.0.0.1:%d" % board.port)
    for k, v in (headers or {}).items():
        c.putheader(k, v)
    if body is not None or method == "POST":
        c.putheader("Content-Length", str(len(body or b"")))
    c.endheaders(body)
    r = c.getresponse()
    data = r.read()
    c.close()
    return r.status, dict((k.lower(), v) for k, v in r.getheaders()), data


def check(ok, what):
    if not ok:
        raise AssertionError(what)


def http_checks(board):
    status, headers, data = request(board, "GET", "/api/state")
    check(status == 200, "state: %d" % status)
    state = json.loads(data)
    pin19 = [p for p in state["pins"] if p["pin"] == 19]
    check(pin19 and pin19[0]["level"] in (0, 1), "pin 19 has a level: %r" % pin19)
    check({"clocks", "rails", "faults", "logs"} <= set(state), sorted(state))
    for path in ("/", "/page.js", "/page.css", "/api/pins.svg"):
        status, headers, data = request(board, "GET", path)
        check(status == 200 and data, "%s: %d" % (path, status))
    check(b"<svg" in data, "the edge is an SVG")

    # DNS rebinding: a page of another name that resolves to 127.0.0.1.
    for host in ("evil.example:%d" % board.port, "127.0.0.1:%d" % (board.port + 1),
                 "localhost", "", "127.0.0.1:%d.evil.example" % board.port):
        for method, path in (("GET", "/api/state"), ("GET", "/"),
                             ("POST", "/api/fault?name=pmic-nak&state=on")):
            status, _, _ = request(board, method, path, host=host,
                                   headers={"Authorization": "Bearer " + board.token})
            check(status == 403, "Host %r, %s %s: %d" % (host, method, path, status))
    status, _, _ = request(board, "GET", "/", host="localhost:%d" % board.port)
    check(status == 200, "localhost: %d" % status)
    check(board.faults() == [], "a refused host changed nothing")

    # Changes need the token.
    change = "/api/fault?name=pmic-nak&state=on"
    for auth in (None, "Bearer", "Bearer ", "Bearer x" + board.token, "Bearer " + board.token[:-1],
                 "Basic " + board.token, board.token):
        headers = {} if auth is None else {"Authorization": auth}
        status, _, _ = request(board, "POST", change, headers=headers)
        check(status == 401, "Authorization %r: %d" % (auth, status))
    status, _, _ = request(board, "POST", change + "&token=" + board.token)
    check(status == 401, "the token in the query: %d" % status)
    check(board.faults() == [], "an untokened change changed nothing")
    auth = {"Authorization": "Bearer " + board.token}
    status, _, data = request(board, "POST", change, headers=auth)
    check(status == 200 and json.loads(data)["on"] is True, "tokened: %d %r" % (status, data))
    check(board.faults() == ["pmic-nak"], "the fault is on: %r" % board.faults())
    for bad in ("/api/fault?name=no-such&state=on", "/api/fault?name=pmic-nak&state=maybe"):
        status, _, _ = request(board, "POST", bad, headers=auth)
        check(status == 400, "%s: %d" % (bad, status))
    status, _, _ = request(board, "GET", change, headers=auth)
    check(status != 200, "a GET changes nothing: %d" % status)
    request(board, "POST", "/api/fault?name=pmic-nak&state=off", headers=auth)
    check(board.faults() == [], "the fault is off again")

    # No CORS: no answer lets another origin in.
    origin = {"Origin": "http://evil.example"}
    for method, path in (("GET", "/api/state"), ("OPTIONS", "/api/fault"), ("GET", "/")):
        _, headers, _ = request(board, method, path, headers=origin)
        check(not [h for h in headers if h.startswith("access-control-")],
              "%s %s: %r" % (method, path, headers))

    # Bounded requests.
    status, _, _ = request(board, "POST", change, headers=auth, body=b"x" * 65536)
    check(status == 413, "a large body: %d" % status)
    status, _, _ = request(board, "GET", "/api/state?" + "a" * 20000)
    check(status >= 400, "a long URI: %d" % status)
    status, _, _ = request(board, "GET", "/api/state", headers={"X-Filler": "b" * 20000})
    check(status >= 400, "a long header: %d" % status)
    check(board.faults() == [], "refused requests changed nothing")

    # Bounded clients: beyond the connections served or waiting, a client is
    # turned away at once.
    idle = [socket.create_connection(("127.0.0.1", board.port)) for _ in range(32)]
    time.sleep(0.2)
    extra = []
    for _ in range(4):
        s = socket.create_connection(("127.0.0.1", board.port))
        s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % board.port)
        extra.append(s)
    answers = []
    for s in extra:
        s.settimeout(20)
        answers.append(s.recv(64))
        s.close()
    for s in idle:
        s.close()
    check(all(a.startswith(b"HTTP/1.1 503") for a in answers), "extra clients: %r" % answers)
    time.sleep(3.5)
    status, _, _ = request(board, "GET", "/")
    check(status == 200, "served again once they left: %d" % status)


def png_pixels(path):
    """The RGB rows of an 8-bit RGB or RGBA PNG, as Chromium writes them."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "a PNG")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        chunk = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", chunk[:10])
            check(depth == 8 and color in (2, 6), "8-bit RGB(A)")
            bpp = 3 if color == 2 else 4
        elif kind == b"IDAT":
            idat += chunk
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return rows


def near(pixel, color, slack=14):
    return all(abs(p - c) <= slack for p, c in zip(pixel, color))


def browser_checks(board, screenshot):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.common.exceptions import StaleElementReferenceException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait

    board.run("gpio", "output", "19", "0")
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1500,1200"):
        options.add_argument(arg)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    try:
        driver.get(board.url)
        # The page draws its views anew every second: an element found may be
        # replaced before it is read or clicked, and is then found again.
        wait = WebDriverWait(driver, 60, poll_frequency=0.2,
                             ignored_exceptions=[StaleElementReferenceException])
        fault = lambda d: d.find_element(By.ID, "fault-pmic-nak")
        level = lambda d: d.find_element(By.ID, "pin-19").get_attribute("data-level")
        wait.until(lambda d: d.find_elements(By.ID, "pin-19") and level(d) == "0")
        # Another process changes the pin: the page shows it without a reload.
        board.run("gpio", "set", "19", "1")
        wait.until(lambda d: level(d) == "1")
        # A fault turned on from the page is on for every process.
        check(wait.until(lambda d: fault(d).get_attribute("data-on")) == "false",
              "pmic-nak starts off")
        wait.until(lambda d: fault(d).click() or True)
        wait.until(lambda d: "pmic-nak" in board.faults())
        wait.until(lambda d: fault(d).get_attribute("data-on") == "true")
        # The edge connector is drawn: its board green and its GPIO contacts.
        wait.until(lambda d: d.execute_script(
            "const e = document.getElementById('edge'); return e.complete && e.naturalWidth > 0;"))
        driver.execute_script("window.scrollTo(0, 0);")
        time.sleep(0.5)
        rect = wait.until(lambda d: d.find_element(By.ID, "edge").rect)
        ratio = driver.execute_script("return window.devicePixelRatio;") or 1
        driver.save_screenshot(screenshot)
    finally:
        driver.quit()
    rows = png_pixels(screenshot)
    x0, y0 = int(rect["x"] * ratio), int(rect["y"] * ratio)
    x1, y1 = int((rect["x"] + rect["width"]) * ratio), int((rect["y"] + rect["height"]) * ratio)
    check(x1 - x0 > 100 and y1 - y0 > 30, "the edge has a size: %r" % rect)
    pcb = gpio = total = 0
    for y in range(max(y0, 0), min(y1, len(rows)), 2):
        for x in range(max(x0, 0), min(x1, len(rows[y])), 2):
            total += 1
            pcb += near(rows[y][x], EDGE_BOARD, 6)
            gpio += near(rows[y][x], (0x9e, 0xca, 0xe1))
    check(total and pcb > total * 0.05, "board green in the edge: %d of %d" % (pcb, total))
    check(gpio > 20, "GPIO contacts in the edge: %d" % gpio)


def main():
    tool, mode = sys.argv[1], sys.argv[2]
    if mode == "browser":
        missing = [p for p in (CHROMIUM, CHROMEDRIVER) if not os.access(p, os.X_OK)]
        try:
            import selenium  # noqa: F401
        except ImportError:
            missing.append("python3-selenium")
        if missing:
            print("SKIPPED: the browser test needs %s (Debian chromium, chromium-driver, "
                  "python3-selenium)" % ", ".join(missing))
            return SKIP
    board = Board(tool)
    try:
        board.serve()
        if mode == "http":
            http_checks(board)
        else:
            shot = os.environ.get("KESTRA_SCREENSHOT") or os.path.join(board.scratch, "page.png")
            browser_checks(board, shot)
    finally:
        board.close()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
