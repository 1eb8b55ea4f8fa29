#!/usr/bin/python3
"""Takes the README's pictures of the search page: builds the sample
database into BUILD/web-screens, serves the page on it with lighttpd and
saves a headless Chromium screenshot of each screen into docs/.

    scripts/web_screens.py [BUILD]        (default: build)
"""

import os
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "web"))
import serve  # noqa: E402

SCREENS = [
    ("search-page", "a=search&q=line&f.SE=editors", 1000),
    ("search-hits", "a=search&q=editor", 760),
    ("search-document", "a=doc&n=2&q=editor", 760),
    ("search-nohits", "a=search&q=edtor", 400),
    ("search-index", "a=index&i=SE&k=", 620),
]


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    out = os.path.join(build, "web-screens")
    os.makedirs(os.path.join(out, "tmp"), exist_ok=True)
    subprocess.run([os.path.join(build, "bin", "retrieval-build"), "-q", "-o", os.path.join(out, "db"),
                    os.path.join(SOURCE, "data", "sample", "packages.ini")], check=True)
    site = os.path.join(out, "site.ini")
    with open(site, "w") as f:
        f.write("[site]\nserver = %s\ntitle = Debian packages\ntmp = %s\n[database packages]\nfolder = %s\n"
                "titlefield = 1\nfacets = SE PR\nnoun = package, packages\n"
                "sorts = Package name, Installed size, Installation date\n"
                % (os.path.join(build, "bin", "retrieval-server"), os.path.join(out, "tmp"), os.path.join(out, "db")))
    proc, port = serve.start(site, out)
    base = "http://127.0.0.1:%d/search.cgi?db=packages&" % port
    try:
        for _ in range(100):
            try:
                urllib.request.urlopen(base, timeout=5).read()
                break
            except OSError:
                time.sleep(0.1)
        for name, query, height in SCREENS:
            subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                            "--user-data-dir=" + os.path.join(out, "profile"), "--window-size=1000,%d" % height,
                            "--screenshot=" + os.path.join(SOURCE, "docs", name + ".png"), base + query],
                           capture_output=True, timeout=120, check=True)
            print("docs/%s.png" % name)
    finally:
        proc.terminate()
        proc.wait(timeout=10)


if __name__ == "__main__":
    main()
