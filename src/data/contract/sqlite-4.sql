-- avto: contract version 4 of the embedded (SQLite) registry, over version 3.
-- Run inside the client's transaction, on a new file right after
-- sqlite-3.sql and on a version-3 file as its upgrade.
-- Programs with lists open learn of changes by PRAGMA data_version on a
-- connection of their own, which every commit to the file changes; the file
-- needs nothing new for it. The version says that programs of version 4
-- follow one another's changes.

PRAGMA user_version = 4;
UPDATE avto_contract SET version = 4;
