-- avto: contract version 2 of the embedded (SQLite) registry, over version 1.
-- Run inside the client's transaction, on a new file right after sqlite.sql
-- and on a version-1 file as its upgrade.
-- Every base table records when its rows changed, whoever changed them, so
-- that a list can be brought up to date by reading only what changed since
-- it was read: one counter for the database, the counter's value stamped on
-- each inserted or changed row (rev), and a log of the keys deleted.

PRAGMA user_version = 2;
UPDATE avto_contract SET version = 2;

-- rev: the last value given out. logfrom: from which revision on the log of
-- deleted keys is complete; clearing the log raises it, so that a reader of
-- an older revision knows it cannot tell what went.
CREATE TABLE avto_revision (
  id      INTEGER PRIMARY KEY CHECK (id = 1),
  rev     INTEGER NOT NULL,
  logfrom INTEGER NOT NULL
);
INSERT INTO avto_revision (id, rev, logfrom) VALUES (1, 0, 0);

CREATE TABLE avto_deleted (tbl TEXT NOT NULL, key TEXT NOT NULL, rev INTEGER NOT NULL);
CREATE INDEX avto_deleted_rev ON avto_deleted (rev, tbl);
CREATE TRIGGER avto_deleted_pruned AFTER DELETE ON avto_deleted
BEGIN
  UPDATE avto_revision SET logfrom = rev;
END;

-- Rows that exist at the upgrade keep rev 0: older than any list read since.
-- The AFTER UPDATE trigger skips the update that stamps rev itself.

ALTER TABLE "Cvet" ADD COLUMN rev INTEGER NOT NULL DEFAULT 0;
CREATE INDEX "Cvet_rev" ON "Cvet" (rev);
CREATE TRIGGER "Cvet_rev_ins" AFTER INSERT ON "Cvet"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "Cvet" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "Cvet_rev_upd" AFTER UPDATE ON "Cvet" WHEN NEW.rev = OLD.rev
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "Cvet" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "Cvet_rev_del" AFTER DELETE ON "Cvet"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  INSERT INTO avto_deleted (tbl, key, rev) SELECT 'Cvet', OLD."ID_C", rev FROM avto_revision;
END;

ALTER TABLE "TipK" ADD COLUMN rev INTEGER NOT NULL DEFAULT 0;
CREATE INDEX "TipK_rev" ON "TipK" (rev);
CREATE TRIGGER "TipK_rev_ins" AFTER INSERT ON "TipK"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "TipK" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "TipK_rev_upd" AFTER UPDATE ON "TipK" WHEN NEW.rev = OLD.rev
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "TipK" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "TipK_rev_del" AFTER DELETE ON "TipK"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  INSERT INTO avto_deleted (tbl, key, rev) SELECT 'TipK', OLD."ID_TK", rev FROM avto_revision;
END;

ALTER TABLE "TipSS" ADD COLUMN rev INTEGER NOT NULL DEFAULT 0;
CREATE INDEX "TipSS_rev" ON "TipSS" (rev);
CREATE TRIGGER "TipSS_rev_ins" AFTER INSERT ON "TipSS"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "TipSS" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "TipSS_rev_upd" AFTER UPDATE ON "TipSS" WHEN NEW.rev = OLD.rev
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "TipSS" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "TipSS_rev_del" AFTER DELETE ON "TipSS"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  INSERT INTO avto_deleted (tbl, key, rev) SELECT 'TipSS', OLD."ID_TSS", rev FROM avto_revision;
END;

ALTER TABLE "StrahovayaK" ADD COLUMN rev INTEGER NOT NULL DEFAULT 0;
CREATE INDEX "StrahovayaK_rev" ON "StrahovayaK" (rev);
CREATE TRIGGER "StrahovayaK_rev_ins" AFTER INSERT ON "StrahovayaK"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "StrahovayaK" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "StrahovayaK_rev_upd" AFTER UPDATE ON "StrahovayaK" WHEN NEW.rev = OLD.rev
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "StrahovayaK" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "StrahovayaK_rev_del" AFTER DELETE ON "StrahovayaK"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  INSERT INTO avto_deleted (tbl, key, rev) SELECT 'StrahovayaK', OLD."ID_SK", rev FROM avto_revision;
END;

ALTER TABLE "Model" ADD COLUMN rev INTEGER NOT NULL DEFAULT 0;
CREATE INDEX "Model_rev" ON "Model" (rev);
CREATE TRIGGER "Model_rev_ins" AFTER INSERT ON "Model"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "Model" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "Model_rev_upd" AFTER UPDATE ON "Model" WHEN NEW.rev = OLD.rev
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "Model" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "Model_rev_del" AFTER DELETE ON "Model"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  INSERT INTO avto_deleted (tbl, key, rev) SELECT 'Model', OLD."ID_MOD", rev FROM avto_revision;
END;

ALTER TABLE "Marka" ADD COLUMN rev INTEGER NOT NULL DEFAULT 0;
CREATE INDEX "Marka_rev" ON "Marka" (rev);
CREATE TRIGGER "Marka_rev_ins" AFTER INSERT ON "Marka"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "Marka" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "Marka_rev_upd" AFTER UPDATE ON "Marka" WHEN NEW.rev = OLD.rev
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "Marka" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "Marka_rev_del" AFTER DELETE ON "Marka"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  INSERT INTO avto_deleted (tbl, key, rev) SELECT 'Marka', OLD."ID_M", rev FROM avto_revision;
END;

ALTER TABLE "Avtovladelec" ADD COLUMN rev INTEGER NOT NULL DEFAULT 0;
CREATE INDEX "Avtovladelec_rev" ON "Avtovladelec" (rev);
CREATE TRIGGER "Avtovladelec_rev_ins" AFTER INSERT ON "Avtovladelec"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "Avtovladelec" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "Avtovladelec_rev_upd" AFTER UPDATE ON "Avtovladelec" WHEN NEW.rev = OLD.rev
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "Avtovladelec" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "Avtovladelec_rev_del" AFTER DELETE ON "Avtovladelec"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  INSERT INTO avto_deleted (tbl, key, rev) SELECT 'Avtovladelec', OLD."ID_AV", rev FROM avto_revision;
END;

ALTER TABLE "Avtomobil" ADD COLUMN rev INTEGER NOT NULL DEFAULT 0;
CREATE INDEX "Avtomobil_rev" ON "Avtomobil" (rev);
CREATE TRIGGER "Avtomobil_rev_ins" AFTER INSERT ON "Avtomobil"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "Avtomobil" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "Avtomobil_rev_upd" AFTER UPDATE ON "Avtomobil" WHEN NEW.rev = OLD.rev
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "Avtomobil" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "Avtomobil_rev_del" AFTER DELETE ON "Avtomobil"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  INSERT INTO avto_deleted (tbl, key, rev) SELECT 'Avtomobil', OLD."ID_AM", rev FROM avto_revision;
END;

ALTER TABLE "Strahovka" ADD COLUMN rev INTEGER NOT NULL DEFAULT 0;
CREATE INDEX "Strahovka_rev" ON "Strahovka" (rev);
CREATE TRIGGER "Strahovka_rev_ins" AFTER INSERT ON "Strahovka"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "Strahovka" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "Strahovka_rev_upd" AFTER UPDATE ON "Strahovka" WHEN NEW.rev = OLD.rev
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "Strahovka" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "Strahovka_rev_del" AFTER DELETE ON "Strahovka"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  INSERT INTO avto_deleted (tbl, key, rev) SELECT 'Strahovka', OLD."ID_S", rev FROM avto_revision;
END;

ALTER TABLE "StrahovoyS" ADD COLUMN rev INTEGER NOT NULL DEFAULT 0;
CREATE INDEX "StrahovoyS_rev" ON "StrahovoyS" (rev);
CREATE TRIGGER "StrahovoyS_rev_ins" AFTER INSERT ON "StrahovoyS"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "StrahovoyS" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "StrahovoyS_rev_upd" AFTER UPDATE ON "StrahovoyS" WHEN NEW.rev = OLD.rev
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  UPDATE "StrahovoyS" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
END;
CREATE TRIGGER "StrahovoyS_rev_del" AFTER DELETE ON "StrahovoyS"
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  INSERT INTO avto_deleted (tbl, key, rev) SELECT 'StrahovoyS', OLD."ID_SS", rev FROM avto_revision;
END;

-- How each list is brought up to date. body: the list's rows that changed
-- since revision ?1 (its own or a joined table's row), in any order;
-- keytable: the table whose deleted keys remove rows from the list;
-- sortkey: the list's ORDER BY as its columns, byte-wise, the row key last.
CREATE TABLE avto_delta (
  "view"   TEXT PRIMARY KEY,
  keytable TEXT NOT NULL,
  sortkey  TEXT NOT NULL,
  body     TEXT NOT NULL
);

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VAvtomobil', 'Avtomobil', 'Gosnomer,ID_AM',
'SELECT a."ID_AM", a."God", a."DataAM", a."Gosnomer", a."ID_M", m."NameM", a."ID_AV", v."FIO", a."ID_C", c."NameC"
  FROM "Avtomobil" a
   CROSS JOIN "Marka" m ON m."ID_M" = a."ID_M"
   CROSS JOIN "Avtovladelec" v ON v."ID_AV" = a."ID_AV"
   CROSS JOIN "Cvet" c ON c."ID_C" = a."ID_C"
 WHERE a.rev > ?1
UNION
SELECT a."ID_AM", a."God", a."DataAM", a."Gosnomer", a."ID_M", m."NameM", a."ID_AV", v."FIO", a."ID_C", c."NameC"
  FROM "Marka" m
   CROSS JOIN "Avtomobil" a ON m."ID_M" = a."ID_M"
   CROSS JOIN "Avtovladelec" v ON v."ID_AV" = a."ID_AV"
   CROSS JOIN "Cvet" c ON c."ID_C" = a."ID_C"
 WHERE m.rev > ?1
UNION
SELECT a."ID_AM", a."God", a."DataAM", a."Gosnomer", a."ID_M", m."NameM", a."ID_AV", v."FIO", a."ID_C", c."NameC"
  FROM "Avtovladelec" v
   CROSS JOIN "Avtomobil" a ON v."ID_AV" = a."ID_AV"
   CROSS JOIN "Marka" m ON m."ID_M" = a."ID_M"
   CROSS JOIN "Cvet" c ON c."ID_C" = a."ID_C"
 WHERE v.rev > ?1
UNION
SELECT a."ID_AM", a."God", a."DataAM", a."Gosnomer", a."ID_M", m."NameM", a."ID_AV", v."FIO", a."ID_C", c."NameC"
  FROM "Cvet" c
   CROSS JOIN "Avtomobil" a ON c."ID_C" = a."ID_C"
   CROSS JOIN "Marka" m ON m."ID_M" = a."ID_M"
   CROSS JOIN "Avtovladelec" v ON v."ID_AV" = a."ID_AV"
 WHERE c.rev > ?1');

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VAvtovladelec', 'Avtovladelec', 'FIO,ID_AV',
'SELECT v."ID_AV", v."FIO", v."Adres", v."Telefon", v."DataR", v."DataVU", v."KatVU"
  FROM "Avtovladelec" v
 WHERE v.rev > ?1');

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VCvet', 'Cvet', 'NameC,ID_C',
'SELECT c."ID_C", c."NameC"
  FROM "Cvet" c
 WHERE c.rev > ?1');

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VMarka', 'Marka', 'NameM,ID_M',
'SELECT m."ID_M", m."NameM", m."ID_MOD", d."NameMod"
  FROM "Marka" m
   CROSS JOIN "Model" d ON d."ID_MOD" = m."ID_MOD"
 WHERE m.rev > ?1
UNION
SELECT m."ID_M", m."NameM", m."ID_MOD", d."NameMod"
  FROM "Model" d
   CROSS JOIN "Marka" m ON d."ID_MOD" = m."ID_MOD"
 WHERE d.rev > ?1');

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VModel', 'Model', 'NameMod,ID_MOD',
'SELECT d."ID_MOD", d."NameMod", d."GodMod", d."ID_TK", t."NameTK"
  FROM "Model" d
   CROSS JOIN "TipK" t ON t."ID_TK" = d."ID_TK"
 WHERE d.rev > ?1
UNION
SELECT d."ID_MOD", d."NameMod", d."GodMod", d."ID_TK", t."NameTK"
  FROM "TipK" t
   CROSS JOIN "Model" d ON t."ID_TK" = d."ID_TK"
 WHERE t.rev > ?1');

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VStrahovayaK', 'StrahovayaK', 'NameSK,ID_SK',
'SELECT k."ID_SK", k."NameSK"
  FROM "StrahovayaK" k
 WHERE k.rev > ?1');

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VStrahovka', 'Strahovka', 'DataS,ID_S',
'SELECT s."ID_S", s."DataS", s."ID_SK", k."NameSK", s."ID_AM", a."Gosnomer"
  FROM "Strahovka" s
   CROSS JOIN "StrahovayaK" k ON k."ID_SK" = s."ID_SK"
   CROSS JOIN "Avtomobil" a ON a."ID_AM" = s."ID_AM"
 WHERE s.rev > ?1
UNION
SELECT s."ID_S", s."DataS", s."ID_SK", k."NameSK", s."ID_AM", a."Gosnomer"
  FROM "StrahovayaK" k
   CROSS JOIN "Strahovka" s ON k."ID_SK" = s."ID_SK"
   CROSS JOIN "Avtomobil" a ON a."ID_AM" = s."ID_AM"
 WHERE k.rev > ?1
UNION
SELECT s."ID_S", s."DataS", s."ID_SK", k."NameSK", s."ID_AM", a."Gosnomer"
  FROM "Avtomobil" a
   CROSS JOIN "Strahovka" s ON a."ID_AM" = s."ID_AM"
   CROSS JOIN "StrahovayaK" k ON k."ID_SK" = s."ID_SK"
 WHERE a.rev > ?1');

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VTipK', 'TipK', 'NameTK,ID_TK',
'SELECT t."ID_TK", t."NameTK"
  FROM "TipK" t
 WHERE t.rev > ?1');

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VTipSS', 'TipSS', 'NameTSS,ID_TSS',
'SELECT t."ID_TSS", t."NameTSS"
  FROM "TipSS" t
 WHERE t.rev > ?1');
