"""An accessibility pass over the search page in headless Chromium, driven
through chromedriver's WebDriver interface (plain HTTP and JSON): the
browser's own accessibility tree (Accessibility.getFullAXTree) must give
every form control a name, hold one level-1 heading and a main landmark;
and every element with text must have a contrast of at least 4.5:1 against
its background (WCAG AA), computed in the page from the styles in force.
"""

import json
import os
import shutil
import socket
import subprocess
import time
import urllib.request

CONTRAST = """
function lum(c){const v=c.match(/[\\d.]+/g).slice(0,3).map(Number).map(x=>{x/=255;
  return x<=0.03928?x/12.92:Math.pow((x+0.055)/1.055,2.4)});return 0.2126*v[0]+0.7152*v[1]+0.0722*v[2];}
function bg(e){for(;e;e=e.parentElement){const c=getComputedStyle(e).backgroundColor;
  if(c&&!/rgba\\(0, 0, 0, 0\\)|transparent/.test(c))return c;}return 'rgb(255, 255, 255)';}
const low=[];
for(const e of document.querySelectorAll('body *')){
  if(![...e.childNodes].some(n=>n.nodeType===3&&n.textContent.trim()))continue;
  const s=getComputedStyle(e); if(s.display==='none'||s.visibility==='hidden')continue;
  const a=lum(s.color),b=lum(bg(e)); const r=(Math.max(a,b)+0.05)/(Math.min(a,b)+0.05);
  if(r<4.5)low.push(e.tagName+' '+r.toFixed(2)+' '+e.textContent.trim().slice(0,30));}
return low;
"""


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, profile):
        self.port = _free_port()
        self.proc = subprocess.Popen([shutil.which("chromedriver"), "--port=%d" % self.port],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                self.call("GET", "/status")
                break
            except OSError:
                time.sleep(0.05)
        caps = {"capabilities": {"alwaysMatch": {"goog:chromeOptions": {
            "binary": shutil.which("chromium"),
            "args": ["--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--user-data-dir=" + profile]}}}}
        self.session = self.call("POST", "/session", caps)["sessionId"]

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (self.port, path), data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=60) as r:
            return json.loads(r.read())["value"]

    def go(self, url):
        self.call("POST", "/session/%s/url" % self.session, {"url": url})

    def tree(self):
        return self.call("POST", "/session/%s/goog/cdp/execute" % self.session,
                         {"cmd": "Accessibility.getFullAXTree", "params": {}})["nodes"]

    def script(self, text):
        return self.call("POST", "/session/%s/execute/sync" % self.session, {"script": text, "args": []})

    def close(self):
        try:
            self.call("DELETE", "/session/%s" % self.session)
        finally:
            self.proc.terminate()
            self.proc.wait(timeout=10)


def available():
    return shutil.which("chromedriver") is not None


def check_pages(check, urls, out):
    """Runs the pass over each url; check(what, ok, detail) records."""
    driver = Driver(os.path.join(out, "profile-a11y"))
    try:
        for name, url in urls:
            driver.go(url)
            nodes = [n for n in driver.tree() if not n.get("ignored")]
            role = lambda n: n.get("role", {}).get("value")  # noqa: E731
            label = lambda n: (n.get("name", {}) or {}).get("value", "")  # noqa: E731
            controls = [n for n in nodes if role(n) in ("textbox", "searchbox", "combobox", "button", "ListBox")]
            unnamed = [role(n) for n in controls if not label(n).strip()]
            check("%s: every control has a name" % name, controls and not unnamed, unnamed)
            levels = [p["value"]["value"] for n in nodes if role(n) == "heading"
                      for p in n.get("properties", []) if p.get("name") == "level"]
            check("%s: one level-1 heading" % name, levels.count(1) == 1, levels)
            check("%s: a main landmark" % name, any(role(n) == "main" for n in nodes), sorted({role(n) for n in nodes}))
            low = driver.script(CONTRAST)
            check("%s: contrast at least 4.5:1" % name, low == [], low)
    finally:
        driver.close()
