"""The package as a user meets it, installed into a virtual environment:
open by path, search, records as dicts with typed values, browse, info,
errors with codes, the one-database rule, and the examples of
docs/python.md run as they stand."""
import datetime
import json
import os
import re
import subprocess

import pytest

import retrieval

RECORDS = [
    {"title": "The zebra book", "year": 2020, "published": "2024-01-31", "body": "Stripes"},
    {"title": "Zebra and lion", "year": 1999, "published": "2023-05-02", "body": "Mane\nand more"},
    {"title": "Café crème", "year": 2001, "published": "2001-12-24", "body": "Über Kaffee"},
    {"title": "Long read", "year": 2010, "published": "2010-01-01", "body": "wörd " * 4000 + " ".join("w%03d" % i for i in range(600))},
]
BIN = os.environ["RT_BIN_DIR"]
DOCS = os.environ["RT_DOCS"]


@pytest.fixture(scope="module")
def base(tmp_path_factory):
    base = tmp_path_factory.mktemp("py")
    records = base / "records.jsonl"
    records.write_text("".join(json.dumps(r, ensure_ascii=False) + "\n" for r in RECORDS), encoding="utf-8")
    subprocess.run([os.path.join(BIN, "retrieval"), "build", "--auto", "-q", "-o", str(base / "mydb"),
                    str(records)], check=True, capture_output=True)
    return base


@pytest.fixture
def db(base, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)  # a working directory that knows nothing of it
    with retrieval.open(base / "mydb") as d:
        yield d


def test_search_gives_a_sequence_of_records(db):
    hits = db.search("TI=zebra", syntax="native")
    assert len(hits) == 2
    assert [r["title"] for r in hits] == ["The zebra book", "Zebra and lion"]
    assert hits[-1]["title"] == "Zebra and lion"
    assert [r.document for r in hits[0:5]] == [0, 1]
    assert hits[1:] == [hits[1]]
    with pytest.raises(IndexError):
        hits[2]
    assert len(db.search("TI=nothing", syntax="native")) == 0


def test_plain_syntax_is_the_default(db):
    assert [r["title"] for r in db.search("zebra -lion")] == ["The zebra book"]
    assert len(db.search("zebra")) == 2
    assert len(db.search("mane")) == 1 and len(db.search("mane", field="title")) == 0
    with pytest.raises(retrieval.QueryError) as e:
        db.search("title:(zebra")
    assert e.value.code == 40 and "(at character 7): " in e.value.message


def test_values_are_typed_where_the_database_says_so(db, base):
    record = db.search("TI=café", syntax="native")[0]
    assert record == {"title": "Café crème", "year": 2001, "published": datetime.date(2001, 12, 24),
                      "body": "Über Kaffee"}
    assert db.show(1)["body"] == "Mane\nand more"
    assert db.show(3)["body"] == RECORDS[3]["body"]  # beyond the first buffer
    db.close()
    with retrieval.open(base / "mydb" / "mydb.ini", typed=False) as plain:
        assert plain.show(0)["year"] == "2020"


def test_browse_and_info(db):
    assert [(e.key.lower(), e.documents) for e in db.browse("TI", "z", limit=2)] == [("zebra", 2)]
    assert db.browse("TI", "zzz") == []
    assert [e.key for e in db.browse("BO", "w000", limit=10000)][:601] == ["w%03d" % i for i in range(600)] + ["wörd"]
    entry = db.browse("YE")[0]
    assert (entry.key, entry.documents) == ("1999", 1)
    info = db.info()
    assert info["documents"] == 4
    assert info["charset"] == "UTF-8"  # --auto: nothing lost, any character searchable
    assert len(db.search("TI=中", syntax="native")) == 0
    assert [f["name"] for f in info["fields"] if f["typed"]] == ["year", "published"]
    assert {ix["name"]: ix["keys"] for ix in info["indexes"]}["YE"] == 4
    assert [f["role"] for f in info["files"]] == ["documents", "references", "index", "access lists"]
    assert all(f["bytes"] > 0 for f in info["files"])


@pytest.mark.parametrize("call, kind, code", [
    (lambda d: d.search("TI=(zebra", syntax="native"), retrieval.QueryError, 40),
    (lambda d: d.browse("XX"), retrieval.QueryError, None),
    (lambda d: d.show(99), retrieval.Error, None),
    (lambda d: d.sort("nosuch"), retrieval.QueryError, 0),
])
def test_errors_carry_code_and_english_message(db, call, kind, code):
    with pytest.raises(kind) as e:
        call(db)
    assert e.value.message and e.value.message[0].isupper()
    if code is not None:
        assert e.value.code == code


def test_call_mistakes_are_value_errors(db):
    with pytest.raises(ValueError):
        db.search("zebra", syntax="sql")
    with pytest.raises(ValueError):
        db.search("zebra", syntax="native", field="TI")


def test_missing_database(tmp_path):
    with pytest.raises(retrieval.DatabaseError) as e:
        retrieval.open(tmp_path / "none")
    assert e.value.code == 62 and "No database at" in e.value.message


def test_one_database_per_process(base):
    first = retrieval.open(base / "mydb")
    with pytest.raises(retrieval.Error, match="Only one database can be open per process"):
        retrieval.open(base / "mydb")
    assert len(first.search("TI=zebra", syntax="native")) == 2  # the first is untouched
    first.close()
    with pytest.raises(retrieval.Error, match="closed"):
        first.search("TI=zebra", syntax="native")
    with retrieval.open(base / "mydb") as again:
        assert len(again.search("TI=zebra", syntax="native")) == 2


def test_old_results_refuse_to_show_other_documents(db):
    old = db.search("TI=café", syntax="native")
    for _ in range(120):
        latest = db.search("TI=zebra", syntax="native")
    assert latest[0]["title"] == "The zebra book"
    with pytest.raises(retrieval.Error, match="no longer available"):
        old[0]


def test_the_guides_examples_run(base, monkeypatch, capsys):
    text = open(DOCS, encoding="utf-8").read()
    blocks = re.findall(r"```python\n(.*?)```", text, re.S)
    assert len(blocks) >= 4
    monkeypatch.chdir(base)
    for block in blocks:
        exec(compile(block, "docs/python.md", "exec"), {})
    out = capsys.readouterr().out
    assert "The zebra book" in out and "40 The query lacks a closing parenthesis." in out
