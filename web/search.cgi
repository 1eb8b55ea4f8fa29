#!/usr/bin/python3 -S
"""The search page's CGI program. The page itself is the module search_page
beside it: a module is read from its compiled form, while the program a
CGI request starts is compiled from its source every time."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import search_page  # noqa: E402

search_page.main()
