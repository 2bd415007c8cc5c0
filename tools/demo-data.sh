#!/usr/bin/env bash
# The demo data source of `make run`: on first run, a small SQLite database demo.db and a
# vrnkdsn.ini naming it (open to anyone) in the given working directory (default: the current
# one). Existing files are left as they are.
set -euo pipefail

dir="${1:-.}"
mkdir -p "$dir"
db="$dir/demo.db"
dsn="$dir/vrnkdsn.ini"

if [ ! -e "$db" ]; then
  python3 - "$db" <<'PY'
import sqlite3, sys
con = sqlite3.connect(sys.argv[1])
con.executescript("""
PRAGMA journal_mode = WAL;
CREATE TABLE customer(id INTEGER PRIMARY KEY AUTOINCREMENT, name VARCHAR(40) NOT NULL,
                      city VARCHAR(40), since DATE);
CREATE TABLE orders(id INTEGER PRIMARY KEY AUTOINCREMENT,
                    customer INTEGER NOT NULL REFERENCES customer(id),
                    placed DATETIME NOT NULL, amount NUMERIC(10,2) NOT NULL, note TEXT);
INSERT INTO customer(name, city, since) VALUES
  ('Ada Lindqvist', 'Uppsala', '2019-03-14'),
  ('Bruno Keller', 'Basel', '2020-11-02'),
  ('Chiara Russo', 'Torino', '2021-06-30'),
  ('Dmitri Volkov', 'Tartu', '2022-01-17');
INSERT INTO orders(customer, placed, amount, note) VALUES
  (1, '2024-01-05 09:30:00', 120.50, 'first order'),
  (1, '2024-02-11 14:05:00', 75.00, NULL),
  (2, '2024-02-12 10:00:00', 310.25, 'express'),
  (3, '2024-03-01 16:45:00', 42.00, NULL),
  (4, '2024-03-09 08:15:00', 999.99, 'yearly contract');
""")
con.commit()
con.close()
PY
  echo "demo-data: created $db"
fi

if [ ! -e "$dsn" ]; then
  cat > "$dsn" <<'INI'
; Data sources of the server, one section each. Database is a file below the working directory.
[demo]
Engine=sqlite
Database=demo.db
Open=1
INI
  echo "demo-data: created $dsn with the data source \"demo\""
fi
