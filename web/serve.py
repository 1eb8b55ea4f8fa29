#!/usr/bin/python3
"""Serves the search page with lighttpd on 127.0.0.1: writes a lighttpd
configuration for a site configuration into a run folder and starts
lighttpd in the foreground. Used by `make web`, the browser tests and the
page benchmark.

    serve.py SITE_INI RUN_DIR [PORT]     (PORT 0 or absent: a free port)
"""

import os
import socket
import subprocess
import sys

WEB_DIR = os.path.dirname(os.path.abspath(__file__))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_config(site_ini, run_dir, port):
    """Writes run_dir/lighttpd.conf and returns its path."""
    os.makedirs(run_dir, exist_ok=True)

    def q(text):
        if '"' in text or "\\" in text:
            raise ValueError("a path with a quote or backslash: %r" % text)
        return '"%s"' % text

    conf = "\n".join([
        'server.modules = ("mod_access", "mod_setenv", "mod_cgi")',
        "server.document-root = %s" % q(WEB_DIR),
        'server.bind = "127.0.0.1"',
        "server.port = %d" % port,
        "server.errorlog = %s" % q(os.path.join(run_dir, "error.log")),
        'index-file.names = ("search.cgi")',
        # Room for long queries in the address, so that the page (not the
        # web server) tells a visitor that a query is too long.
        "server.max-request-field-size = 65536",
        # The program runs by its own first line (python3 -S: no site
        # packages, a faster start).
        'cgi.assign = (".cgi" => "")',
        'setenv.add-environment = ("RT_WEB_CONFIG" => %s)' % q(os.path.abspath(site_ini)),
        # Only the page itself is served: not its modules, configuration
        # or anything else of the folder.
        'url.access-deny = (".py", ".ini", ".conf", "~", ".pyc")',
        'static-file.exclude-extensions = (".py", ".cgi", ".ini")',
        'mimetype.assign = (".css" => "text/css", ".png" => "image/png")',
        "",
    ])
    path = os.path.join(run_dir, "lighttpd.conf")
    with open(path, "w") as f:
        f.write(conf)
    return path


def lighttpd():
    for candidate in ("/usr/sbin/lighttpd", "/usr/bin/lighttpd"):
        if os.access(candidate, os.X_OK):
            return candidate
    return "lighttpd"


def start(site_ini, run_dir, port=0):
    """Starts lighttpd in the background; returns (process, port)."""
    port = port or free_port()
    conf = write_config(site_ini, run_dir, port)
    proc = subprocess.Popen([lighttpd(), "-D", "-f", conf], stdin=subprocess.DEVNULL)
    return proc, port


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    port = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    port = port or free_port()
    conf = write_config(sys.argv[1], sys.argv[2], port)
    print("The search page: http://127.0.0.1:%d/search.cgi  (Ctrl-C ends it)" % port, flush=True)
    os.execv(lighttpd(), [lighttpd(), "-D", "-f", conf])


if __name__ == "__main__":
    main()
