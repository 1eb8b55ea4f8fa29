#!/usr/bin/python3
"""The search program run directly, as a web server runs a CGI program
(QUERY_STRING and RT_WEB_CONFIG in its environment), for what needs no
browser: requests killed mid-way leave nothing in the work folder, odd
numbers and empty queries are answered with a message, the work folder is
made private when missing and set-up faults answer as a page.

    cgi_test.py BIN_DIR OUT_DIR

Exit status 0 when every check passed, 1 otherwise.
"""

import os
import signal
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
CGI = os.path.join(SOURCE, "web", "search.cgi")
sys.path.insert(0, HERE)
import site_fixture  # noqa: E402

# A server that announces its start (its process id in "started") and waits
# for the file "go" before it becomes the real server: a request held at
# the moment the settings are already handed over.
HELD_SERVER = """#!/bin/sh
echo $$ > {out}/started
while [ ! -e {out}/go ]; do sleep 0.01; done
exec {server} "$@"
"""

failures = 0


def check(what, ok, detail=""):
    global failures
    print("%s: %s%s" % ("ok" if ok else "FAILED", what, "" if ok else " -- " + str(detail)[:500]), flush=True)
    failures += 0 if ok else 1


def cgi_env(site, **params):
    return {"QUERY_STRING": urllib.parse.urlencode(params), "RT_WEB_CONFIG": site, "REQUEST_METHOD": "GET",
            "GATEWAY_INTERFACE": "CGI/1.1", "PATH": "/usr/bin:/bin"}


def request(site, **params):
    """(status line, body) of one request."""
    out = subprocess.run([CGI], env=cgi_env(site, **params), capture_output=True, timeout=60).stdout
    head, _, body = out.partition(b"\r\n\r\n")
    return head.split(b"\r\n")[0].decode(), body.decode("utf-8")


def wait_until(test, seconds=10):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if test():
            return True
        time.sleep(0.01)
    return test()


def killed_requests(bin_dir, out):
    """The page killed while the server holds its request: the work folder
    stays empty and the orphaned server ends by itself."""
    held = os.path.join(out, "held")
    site = site_fixture.build_site(bin_dir, held, server=os.path.join(held, "held-server"))
    with open(os.path.join(held, "held-server"), "w") as f:
        f.write(HELD_SERVER.format(out=held, server=os.path.join(bin_dir, "retrieval-server")))
    os.chmod(os.path.join(held, "held-server"), 0o755)
    work = os.path.join(held, "tmp")
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for name in ("started", "go"):
            if os.path.exists(os.path.join(held, name)):
                os.unlink(os.path.join(held, name))
        page = subprocess.Popen([CGI], env=cgi_env(site, db="books", a="search", q="secret words"),
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        started = wait_until(lambda: os.path.exists(os.path.join(held, "started")) and
                             os.path.getsize(os.path.join(held, "started")) > 0)
        check("%s: the server was started" % sig.name, started)
        page.send_signal(sig)
        page.wait(timeout=10)
        page.stdout.close()
        check("%s: nothing in the work folder" % sig.name, os.listdir(work) == [], os.listdir(work))
        with open(os.path.join(held, "started")) as f:
            server_pid = int(f.read())
        open(os.path.join(held, "go"), "w").close()
        gone = wait_until(lambda: not os.path.exists("/proc/%d" % server_pid) or
                          open("/proc/%d/stat" % server_pid).read().split(") ")[1][0] == "Z")
        check("%s: the orphaned server ended" % sig.name, gone)
        check("%s: still nothing in the work folder" % sig.name, os.listdir(work) == [], os.listdir(work))
    # The same held server, let go at once, answers: the settings reach it.
    open(os.path.join(held, "go"), "w").close()
    status, body = request(site, db="books", a="search", q="volume")
    check("settings handed to the server", 'id="total">25 hits' in body, body[-400:])


def odd_requests(site):
    """Numbers the page cannot use and queries that name nothing."""
    cases = [
        # (parameters, text the answer must hold)
        ({"a": "search", "q": "volume", "n": "²"}, 'id="total">25 hits'),
        ({"a": "doc", "q": "volume", "n": "¹"}, "Hit 1 of 25"),
        ({"a": "index", "i": "TI", "p": "²"}, 'id="index"'),
        ({"a": "search", "q": "volume", "n": "٣"}, 'id="total">25 hits'),
        ({"a": "search", "q": "AND"}, "A search term is missing"),
        ({"a": "search", "q": "(OR NOT)"}, "A search term is missing"),
        ({"a": "search", "f.AU": "UND"}, "A search term is missing"),
        ({"a": "search", "q": "volume", "n": "50"}, "There is no hit number 51: the search found 25."),
    ]
    for params, wanted in cases:
        status, body = request(site, db="books", **params)
        check("%s: 200" % params, status == "Status: 200 OK", status)
        check("%s: %s" % (params, wanted), wanted in body, body[-600:])
    # In the query language (syntax = native) a number box takes relations
    # and ranges typed as people type them (the volumes have the years 1901
    # to 1925).
    native = site.replace("site.ini", "site-native.ini")
    with open(native, "w") as f:
        f.write(open(site).read() + "syntax = native\n")
    for value, hits in (("<1905", 4), ("<=1905", 5), (">1920", 5), (">= 1920", 6), ("1903-1906", 4),
                        ("1903 - 1906", 4), ("1903", 1), ("<1800", 0)):
        status, body = request(native, db="books", a="search", **{"f.YR": value})
        check("year box %s" % value, 'id="total">%d hit' % hits in body, body[-400:])
    # The site's word for a hit.
    named = site.replace("site.ini", "site-noun.ini")
    with open(named, "w") as f:
        f.write(open(site).read() + "noun = volume, volumes\n")
    for query, wanted in (("volume", 'id="total">25 volumes<'), ("straße", 'id="total">1 volume<')):
        status, body = request(named, db="books", a="search", q=query)
        check("noun: %s" % wanted, wanted in body, body[-300:])
    # The plain syntax, the default: words side by side are ANDed, a
    # relation goes to the server as typed.
    plain = site
    for params, wanted in (({"q": "volume series"}, 'id="total">25 hits'), ({"q": "volume -series"}, 'id="total">0 hits'),
                           ({"f.YR": "<1905"}, 'id="total">4 hits'), ({"f.YR": "1903..1906"}, 'id="total">4 hits')):
        status, body = request(plain, db="books", a="search", **params)
        check("plain syntax %s" % params, wanted in body, body[-300:])
    # A term in quotes is a term, also when it is an operator word.
    status, body = request(site, db="books", a="search", q='"AND"')
    check("quoted operator word searched", 'id="total">0 hits' in body and "missing" not in body, body[-400:])


def work_folder(site_dir, bin_dir):
    """A missing work folder is made private; one that cannot be made is
    named in a page with the setting to change."""
    site = os.path.join(site_dir, "site.ini")
    made = os.path.join(site_dir, "new-work")
    with open(os.path.join(site_dir, "site-new.ini"), "w") as f:
        f.write(open(site).read().replace("tmp = %s" % os.path.join(site_dir, "tmp"), "tmp = %s" % made))
    status, body = request(os.path.join(site_dir, "site-new.ini"), db="books", a="search", q="volume")
    check("missing work folder made", os.path.isdir(made) and 'id="total">25 hits' in body, body[-300:])
    check("work folder private", os.path.isdir(made) and os.stat(made).st_mode & 0o777 == 0o700,
          os.path.isdir(made) and oct(os.stat(made).st_mode))
    with open(os.path.join(site_dir, "site-bad.ini"), "w") as f:
        f.write(open(site).read().replace("tmp = %s" % os.path.join(site_dir, "tmp"),
                                          "tmp = %s" % os.path.join(site_dir, "books.txt", "work")))
    status, body = request(os.path.join(site_dir, "site-bad.ini"), db="books", a="search", q="volume")
    check("unusable work folder: a page naming the setting",
          status.startswith("Status: 500") and "set tmp in the [site] section" in body and "<style>" in body,
          body[-400:])


def main():
    bin_dir, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    site = site_fixture.build_site(bin_dir, out)
    odd_requests(site)
    work_folder(out, bin_dir)
    killed_requests(bin_dir, out)
    print("%d failure(s)" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
