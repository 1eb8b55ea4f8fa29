"""The command `retrieval` as a user runs it: a database built with
`retrieval build`, searched, shown, browsed and described from another
working directory; JSON read with a parser; exit statuses and messages."""
import json
import os
import subprocess

import pytest

BIN = os.environ.get("RT_BIN_DIR", os.path.join(os.path.dirname(__file__), "../../build/bin"))
RETRIEVAL = os.path.join(BIN, "retrieval")

RECORDS = [
    {"title": "The zebra book", "year": 2020, "body": "Stripes and more"},
    {"title": "Lion tales", "year": 1999, "body": "Mane and zebra hunt"},
    {"title": "Café crème", "year": 2001, "body": "Über Kaffee\nzweite Zeile"},
]


def run(*args, cwd=None):
    p = subprocess.run([RETRIEVAL, *args], capture_output=True, cwd=cwd, timeout=60)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


@pytest.fixture(scope="module")
def db(tmp_path_factory):
    base = tmp_path_factory.mktemp("cli")
    records = base / "records.jsonl"
    records.write_text("".join(json.dumps(r, ensure_ascii=False) + "\n" for r in RECORDS), encoding="utf-8")
    status, out, err = run("build", "--json", "--auto", "-o", str(base / "mydb"), str(records))
    assert status == 0, err
    info = json.loads(out)
    assert info["documents"] == 3
    elsewhere = base / "elsewhere"
    elsewhere.mkdir()
    return {"dir": str(base / "mydb"), "cwd": str(elsewhere), "base": str(base)}


def search_json(db, *args):
    status, out, err = run("search", "--json", "--syntax", "native", db["dir"], *args, cwd=db["cwd"])
    return status, (json.loads(out) if out else None), err


def test_search_json_has_total_and_records_by_field_name(db):
    status, doc, _ = search_json(db, "BO=and")
    assert status == 0
    assert doc["hits"] == 2
    assert [r["fields"]["title"] for r in doc["records"]] == ["The zebra book", "Lion tales"]
    assert doc["records"][1]["fields"]["year"] == "1999"
    assert {r["document"] for r in doc["records"]} == {0, 1}


def test_texts_leave_in_utf8_and_line_ends_are_kept(db):
    status, doc, _ = search_json(db, "TI=café")
    assert status == 0 and doc["hits"] == 1
    fields = doc["records"][0]["fields"]
    assert fields["title"] == "Café crème"
    assert fields["body"] == "Über Kaffee\nzweite Zeile"


def test_limit_offset_and_fields(db):
    status, doc, _ = search_json(db, "--limit", "1", "--offset", "1", "--fields", "title", "BO=and")
    assert status == 0 and doc["hits"] == 2 and doc["offset"] == 1
    assert [r["fields"] for r in doc["records"]] == [{"title": "Lion tales"}]
    status, doc, _ = search_json(db, "--limit", "0", "BO=and")
    assert status == 0 and doc["hits"] == 2 and doc["records"] == []


def test_jsonl_gives_one_hit_per_line(db):
    status, out, _ = run("search", "--jsonl", "--syntax", "native", db["dir"], "BO=and", cwd=db["cwd"])
    lines = [json.loads(line) for line in out.splitlines()]
    assert status == 0
    assert [(h["hit"], h["fields"]["title"]) for h in lines] == [(1, "The zebra book"), (2, "Lion tales")]


@pytest.mark.parametrize(
    "query, titles",
    [
        ("zebra", ["The zebra book", "Lion tales"]),
        ("zebra -lion", ["The zebra book"]),
        ("title:zebra", ["The zebra book"]),
        ('"zebra hunt"', ["Lion tales"]),
        ("café OR stripes", ["The zebra book", "Café crème"]),
        ("nothing", []),
    ],
)
def test_plain_syntax_is_the_default(db, query, titles):
    status, out, err = run("search", "--json", db["dir"], query, cwd=db["cwd"])
    doc = json.loads(out)
    assert status == (0 if titles else 1), err
    assert doc["syntax"] == "plain"
    assert [r["fields"]["title"] for r in doc["records"]] == titles


def test_field_of_bare_words(db):
    def titles(*args):
        status, out, err = run("search", "--json", *args, db["dir"], "zebra", cwd=db["cwd"])
        assert status in (0, 1), err
        return [r["fields"]["title"] for r in json.loads(out)["records"]]

    assert titles("--field", "title") == ["The zebra book"]
    assert titles("--field", "body") == ["Lion tales"]
    status, _, err = run("search", "--syntax", "native", "--field", "title", db["dir"], "zebra")
    assert status == 2 and "--field goes with the plain syntax" in err


def test_plain_syntax_mistakes_say_where_and_how(db):
    status, _, err = run("search", db["dir"], "title:(zebra", cwd=db["cwd"])
    assert status == 2
    assert err.startswith("retrieval search: ") and "(at character 7): " in err


def test_readable_output(db):
    status, out, _ = run("search", "--syntax", "native", db["dir"], "BO=and", cwd=db["cwd"])
    assert status == 0
    assert out.startswith("2 hits, showing 1 to 2.\n")
    assert "--- hit 2: document 1 ---\ntitle: Lion tales\n" in out


@pytest.mark.parametrize(
    "args, status, message",
    [
        (["BO=and"], 0, ""),
        (["BO=nothing"], 1, ""),
        (["BO=(zebra"], 2, "closing parenthesis"),
        (["BO=and )"], 2, ""),
        # --auto builds a UTF-8 database: every character can be searched.
        (["TI=中"], 1, ""),
        (["--limit", "many", "BO=and"], 2, "--limit wants a number"),
        (["--fields", "nosuch", "BO=and"], 2, 'no field "nosuch"'),
        (["--sort", "date", "BO=and"], 2, "no sort order"),
        (["--bogus", "BO=and"], 2, "unknown option --bogus"),
        (["BO=and", "extra"], 2, "wants a database and a query"),
    ],
)
def test_search_exit_statuses(db, args, status, message):
    got, out, err = run("search", "--syntax", "native", db["dir"], *args, cwd=db["cwd"])
    assert got == status, err
    assert message in err
    assert (err == "") == (status in (0, 1))


def test_database_errors_are_status_3(db, tmp_path):
    status, _, err = run("search", str(tmp_path / "missing"), "x")
    assert status == 3 and "No database at" in err
    # A damaged index file: a result code and an English line, never a crash.
    broken = tmp_path / "broken"
    broken.mkdir()
    for name in os.listdir(db["dir"]):
        data = open(os.path.join(db["dir"], name), "rb").read()
        if name.endswith(".ini"):
            data = data.replace(db["dir"].encode(), str(broken).encode())
        if name.endswith(".idx"):
            data = data[:40]
        (broken / name.replace("mydb", "broken")).write_bytes(data)
    status, out, err = run("search", "--syntax", "native", str(broken), "BO=and")
    assert status == 3, err
    assert err.startswith("retrieval search: ") and len(err.splitlines()) == 1


def test_show_by_number(db):
    status, out, err = run("show", "--json", db["dir"], "2", "0", cwd=db["cwd"])
    assert status == 0, err
    docs = json.loads(out)["records"]
    assert [(d["document"], d["fields"]["title"]) for d in docs] == [(2, "Café crème"), (0, "The zebra book")]
    status, out, err = run("show", db["dir"], "1", "9", cwd=db["cwd"])
    assert status == 1 and "there is no document 9" in err
    assert "title: Lion tales" in out


def test_browse_lists_keys_with_counts(db):
    status, out, _ = run("browse", "--json", db["dir"], "BO", "s", cwd=db["cwd"])
    doc = json.loads(out)
    assert status == 0
    assert doc["entries"][0] == {"key": "Stripes", "documents": 1}
    assert {"key": "zebra", "documents": 1} in doc["entries"]
    assert doc["keys"] == len(doc["entries"]) + doc["position"]
    status, out, _ = run("browse", db["dir"], "BO", "zzz", cwd=db["cwd"])
    assert status == 1
    status, _, err = run("browse", db["dir"], "XX", cwd=db["cwd"])
    assert status == 2 and 'no index "XX"' in err


def test_info_describes_the_database(db):
    status, out, _ = run("info", "--json", db["dir"] + "/mydb.ini", cwd=db["cwd"])
    doc = json.loads(out)
    assert status == 0
    assert doc["documents"] == 3 and doc["charset"] == "UTF-8"
    assert [f["name"] for f in doc["fields"]] == ["title", "year", "body"]
    indexes = {i["name"]: i for i in doc["indexes"]}
    assert indexes["TI"]["label"] == "title" and indexes["YE"]["keys"] == 3
    assert all(f["bytes"] > 0 for f in doc["files"])
    assert doc["limits"] == {"documents": 16777214, "documentsPerKey": 16777215, "fileBytes": 4294967295}
    status, out, _ = run("info", db["dir"] + "/mydb.ini", cwd=db["cwd"])
    assert status == 0 and "documents                       3 of 16777214" in out


def test_build_passes_the_builders_status(tmp_path):
    status, _, err = run("build", "--auto", "-o", str(tmp_path / "x"), str(tmp_path / "none.jsonl"))
    assert status == 3 and err
    status, _, err = run("build", "--no-such-option")
    assert status == 2


def test_sort_orders_and_a_long_index_of_the_sample_database(tmp_path):
    sample = os.path.join(os.environ["RT_SOURCE_DIR"], "data", "sample", "packages.ini")
    status, _, err = run("build", "-q", "-o", str(tmp_path / "sample"), sample)
    assert status == 0, err

    def sizes(*sort):
        status, out, err = run("search", "--json", "--syntax", "native", "--fields", "Package,Size", *sort,
                               str(tmp_path / "sample"), "SE=editors")
        assert status == 0, err
        return [int(r["fields"]["Size"]) for r in json.loads(out)["records"]]

    by_size = sizes("--sort", "2")
    assert len(by_size) == 6 and by_size == sorted(by_size) != sizes()
    assert sizes("--sort", "by installed size") == by_size
    status, _, err = run("search", "--sort", "9", str(tmp_path / "sample"), "SE=editors")
    assert status == 2 and "no such sort order" in err

    # A listing longer than the library gives in one call.
    status, out, err = run("browse", "--json", "--limit", "100000", str(tmp_path / "sample"), "PK")
    doc = json.loads(out)
    assert status == 0, err
    assert len(doc["entries"]) == doc["keys"] > 1000
    keys = [e["key"] for e in doc["entries"]]
    assert len(set(keys)) == len(keys)


def test_build_shows_the_builders_progress_line_on_a_terminal(tmp_path):
    import pty
    records = tmp_path / "r.jsonl"
    records.write_text("".join(json.dumps(r) + "\n" for r in RECORDS[:2]), encoding="utf-8")
    master, slave = pty.openpty()
    p = subprocess.Popen([RETRIEVAL, "build", "--auto", "-o", str(tmp_path / "t"), str(records)],
                         stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    seen = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # the terminal closed with the last writer
            break
        if not chunk:
            break
        seen += chunk
    os.close(master)
    assert p.wait(timeout=60) == 0
    assert b"\r\x1b[Kreading: 2 records" in seen and b"writing:" in seen
    # Not a terminal: no progress line.
    status, _, err = run("build", "--auto", "-o", str(tmp_path / "u"), str(records))
    assert status == 0 and "\x1b[K" not in err
