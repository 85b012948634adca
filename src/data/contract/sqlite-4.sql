-- avto: contract version 4 of the embedded (SQLite) registry, over version 3.
-- The file has one writer at a time, so its counter row costs no waiting:
-- nothing changes but the version.

PRAGMA user_version = 4;
UPDATE avto_contract SET version = 4;
