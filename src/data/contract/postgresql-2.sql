-- avto: contract version 2 of the shared (PostgreSQL) registry, over version 1.
-- Run inside the client's transaction, in the schema of version 1: on a new
-- database right after postgresql.sql, on a version-1 database as its upgrade.
-- Every base table records when its rows changed, whoever changed them, so
-- that a list can be brought up to date by reading only what changed since
-- it was read: one counter for the database, its value stamped on each
-- inserted or changed row (rev), and a log of the keys deleted.

UPDATE avto_contract SET version = 2;

-- rev: the last value given out. A one-row table rather than a sequence:
-- each writing statement takes the next value under the row's lock, so a
-- later revision is always committed after an earlier one and a reader that
-- saw revision R has seen every change up to R.
-- logfrom: from which revision on the log of deleted keys is complete;
-- clearing the log raises it.
CREATE TABLE avto_revision (
  id      integer PRIMARY KEY CHECK (id = 1),
  rev     bigint NOT NULL,
  logfrom bigint NOT NULL
);
INSERT INTO avto_revision (id, rev, logfrom) VALUES (1, 0, 0);

CREATE TABLE avto_deleted (tbl text NOT NULL, key text NOT NULL, rev bigint NOT NULL);
CREATE INDEX avto_deleted_rev ON avto_deleted (rev, tbl);

-- One revision per writing statement: a row trigger per row would leave a
-- million versions of the counter row behind a bulk insert.
CREATE FUNCTION avto_next_revision() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  UPDATE avto_revision SET rev = rev + 1;
  RETURN NULL;
END $$;

CREATE FUNCTION avto_stamp() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  NEW.rev := (SELECT rev FROM avto_revision);
  RETURN NEW;
END $$;

-- TG_ARGV[0]: the name of the table's key column.
CREATE FUNCTION avto_log_delete() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  INSERT INTO avto_deleted (tbl, key, rev)
  SELECT TG_TABLE_NAME, to_jsonb(OLD) ->> TG_ARGV[0], rev FROM avto_revision;
  RETURN OLD;
END $$;

CREATE FUNCTION avto_log_pruned() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  UPDATE avto_revision SET logfrom = rev;
  RETURN NULL;
END $$;

CREATE TRIGGER avto_deleted_pruned AFTER DELETE OR TRUNCATE ON avto_deleted
  FOR EACH STATEMENT EXECUTE FUNCTION avto_log_pruned();

-- Rows that exist at the upgrade keep rev 0: older than any list read since.

ALTER TABLE "Cvet" ADD COLUMN rev bigint NOT NULL DEFAULT 0;
CREATE INDEX "Cvet_rev" ON "Cvet" (rev);
CREATE TRIGGER "Cvet_revision" BEFORE INSERT OR UPDATE OR DELETE ON "Cvet"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_next_revision();
CREATE TRIGGER "Cvet_stamp" BEFORE INSERT OR UPDATE ON "Cvet"
  FOR EACH ROW EXECUTE FUNCTION avto_stamp();
CREATE TRIGGER "Cvet_deleted" AFTER DELETE ON "Cvet"
  FOR EACH ROW EXECUTE FUNCTION avto_log_delete('ID_C');

ALTER TABLE "TipK" ADD COLUMN rev bigint NOT NULL DEFAULT 0;
CREATE INDEX "TipK_rev" ON "TipK" (rev);
CREATE TRIGGER "TipK_revision" BEFORE INSERT OR UPDATE OR DELETE ON "TipK"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_next_revision();
CREATE TRIGGER "TipK_stamp" BEFORE INSERT OR UPDATE ON "TipK"
  FOR EACH ROW EXECUTE FUNCTION avto_stamp();
CREATE TRIGGER "TipK_deleted" AFTER DELETE ON "TipK"
  FOR EACH ROW EXECUTE FUNCTION avto_log_delete('ID_TK');

ALTER TABLE "TipSS" ADD COLUMN rev bigint NOT NULL DEFAULT 0;
CREATE INDEX "TipSS_rev" ON "TipSS" (rev);
CREATE TRIGGER "TipSS_revision" BEFORE INSERT OR UPDATE OR DELETE ON "TipSS"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_next_revision();
CREATE TRIGGER "TipSS_stamp" BEFORE INSERT OR UPDATE ON "TipSS"
  FOR EACH ROW EXECUTE FUNCTION avto_stamp();
CREATE TRIGGER "TipSS_deleted" AFTER DELETE ON "TipSS"
  FOR EACH ROW EXECUTE FUNCTION avto_log_delete('ID_TSS');

ALTER TABLE "StrahovayaK" ADD COLUMN rev bigint NOT NULL DEFAULT 0;
CREATE INDEX "StrahovayaK_rev" ON "StrahovayaK" (rev);
CREATE TRIGGER "StrahovayaK_revision" BEFORE INSERT OR UPDATE OR DELETE ON "StrahovayaK"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_next_revision();
CREATE TRIGGER "StrahovayaK_stamp" BEFORE INSERT OR UPDATE ON "StrahovayaK"
  FOR EACH ROW EXECUTE FUNCTION avto_stamp();
CREATE TRIGGER "StrahovayaK_deleted" AFTER DELETE ON "StrahovayaK"
  FOR EACH ROW EXECUTE FUNCTION avto_log_delete('ID_SK');

ALTER TABLE "Model" ADD COLUMN rev bigint NOT NULL DEFAULT 0;
CREATE INDEX "Model_rev" ON "Model" (rev);
CREATE TRIGGER "Model_revision" BEFORE INSERT OR UPDATE OR DELETE ON "Model"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_next_revision();
CREATE TRIGGER "Model_stamp" BEFORE INSERT OR UPDATE ON "Model"
  FOR EACH ROW EXECUTE FUNCTION avto_stamp();
CREATE TRIGGER "Model_deleted" AFTER DELETE ON "Model"
  FOR EACH ROW EXECUTE FUNCTION avto_log_delete('ID_MOD');

ALTER TABLE "Marka" ADD COLUMN rev bigint NOT NULL DEFAULT 0;
CREATE INDEX "Marka_rev" ON "Marka" (rev);
CREATE TRIGGER "Marka_revision" BEFORE INSERT OR UPDATE OR DELETE ON "Marka"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_next_revision();
CREATE TRIGGER "Marka_stamp" BEFORE INSERT OR UPDATE ON "Marka"
  FOR EACH ROW EXECUTE FUNCTION avto_stamp();
CREATE TRIGGER "Marka_deleted" AFTER DELETE ON "Marka"
  FOR EACH ROW EXECUTE FUNCTION avto_log_delete('ID_M');

ALTER TABLE "Avtovladelec" ADD COLUMN rev bigint NOT NULL DEFAULT 0;
CREATE INDEX "Avtovladelec_rev" ON "Avtovladelec" (rev);
CREATE TRIGGER "Avtovladelec_revision" BEFORE INSERT OR UPDATE OR DELETE ON "Avtovladelec"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_next_revision();
CREATE TRIGGER "Avtovladelec_stamp" BEFORE INSERT OR UPDATE ON "Avtovladelec"
  FOR EACH ROW EXECUTE FUNCTION avto_stamp();
CREATE TRIGGER "Avtovladelec_deleted" AFTER DELETE ON "Avtovladelec"
  FOR EACH ROW EXECUTE FUNCTION avto_log_delete('ID_AV');

ALTER TABLE "Avtomobil" ADD COLUMN rev bigint NOT NULL DEFAULT 0;
CREATE INDEX "Avtomobil_rev" ON "Avtomobil" (rev);
CREATE TRIGGER "Avtomobil_revision" BEFORE INSERT OR UPDATE OR DELETE ON "Avtomobil"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_next_revision();
CREATE TRIGGER "Avtomobil_stamp" BEFORE INSERT OR UPDATE ON "Avtomobil"
  FOR EACH ROW EXECUTE FUNCTION avto_stamp();
CREATE TRIGGER "Avtomobil_deleted" AFTER DELETE ON "Avtomobil"
  FOR EACH ROW EXECUTE FUNCTION avto_log_delete('ID_AM');

ALTER TABLE "Strahovka" ADD COLUMN rev bigint NOT NULL DEFAULT 0;
CREATE INDEX "Strahovka_rev" ON "Strahovka" (rev);
CREATE TRIGGER "Strahovka_revision" BEFORE INSERT OR UPDATE OR DELETE ON "Strahovka"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_next_revision();
CREATE TRIGGER "Strahovka_stamp" BEFORE INSERT OR UPDATE ON "Strahovka"
  FOR EACH ROW EXECUTE FUNCTION avto_stamp();
CREATE TRIGGER "Strahovka_deleted" AFTER DELETE ON "Strahovka"
  FOR EACH ROW EXECUTE FUNCTION avto_log_delete('ID_S');

ALTER TABLE "StrahovoyS" ADD COLUMN rev bigint NOT NULL DEFAULT 0;
CREATE INDEX "StrahovoyS_rev" ON "StrahovoyS" (rev);
CREATE TRIGGER "StrahovoyS_revision" BEFORE INSERT OR UPDATE OR DELETE ON "StrahovoyS"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_next_revision();
CREATE TRIGGER "StrahovoyS_stamp" BEFORE INSERT OR UPDATE ON "StrahovoyS"
  FOR EACH ROW EXECUTE FUNCTION avto_stamp();
CREATE TRIGGER "StrahovoyS_deleted" AFTER DELETE ON "StrahovoyS"
  FOR EACH ROW EXECUTE FUNCTION avto_log_delete('ID_SS');

-- How each list is brought up to date. body: the list's rows that changed
-- since revision $1 (its own or a joined table's row), in any order;
-- keytable: the table whose deleted keys remove rows from the list;
-- sortkey: the list's ORDER BY as its columns, byte-wise, the row key last.
CREATE TABLE avto_delta (
  "view"   text PRIMARY KEY,
  keytable text NOT NULL,
  sortkey  text NOT NULL,
  body     text NOT NULL
);

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VAvtomobil', 'Avtomobil', 'Gosnomer,ID_AM',
'SELECT a."ID_AM", a."God", a."DataAM", a."Gosnomer", a."ID_M", m."NameM", a."ID_AV", v."FIO", a."ID_C", c."NameC"
  FROM "Avtomobil" a
   JOIN "Marka" m ON m."ID_M" = a."ID_M"
   JOIN "Avtovladelec" v ON v."ID_AV" = a."ID_AV"
   JOIN "Cvet" c ON c."ID_C" = a."ID_C"
 WHERE a.rev > $1
UNION
SELECT a."ID_AM", a."God", a."DataAM", a."Gosnomer", a."ID_M", m."NameM", a."ID_AV", v."FIO", a."ID_C", c."NameC"
  FROM "Marka" m
   JOIN "Avtomobil" a ON m."ID_M" = a."ID_M"
   JOIN "Avtovladelec" v ON v."ID_AV" = a."ID_AV"
   JOIN "Cvet" c ON c."ID_C" = a."ID_C"
 WHERE m.rev > $1
UNION
SELECT a."ID_AM", a."God", a."DataAM", a."Gosnomer", a."ID_M", m."NameM", a."ID_AV", v."FIO", a."ID_C", c."NameC"
  FROM "Avtovladelec" v
   JOIN "Avtomobil" a ON v."ID_AV" = a."ID_AV"
   JOIN "Marka" m ON m."ID_M" = a."ID_M"
   JOIN "Cvet" c ON c."ID_C" = a."ID_C"
 WHERE v.rev > $1
UNION
SELECT a."ID_AM", a."God", a."DataAM", a."Gosnomer", a."ID_M", m."NameM", a."ID_AV", v."FIO", a."ID_C", c."NameC"
  FROM "Cvet" c
   JOIN "Avtomobil" a ON c."ID_C" = a."ID_C"
   JOIN "Marka" m ON m."ID_M" = a."ID_M"
   JOIN "Avtovladelec" v ON v."ID_AV" = a."ID_AV"
 WHERE c.rev > $1');

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VAvtovladelec', 'Avtovladelec', 'FIO,ID_AV',
'SELECT v."ID_AV", v."FIO", v."Adres", v."Telefon", v."DataR", v."DataVU", v."KatVU"
  FROM "Avtovladelec" v
 WHERE v.rev > $1');

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VCvet', 'Cvet', 'NameC,ID_C',
'SELECT c."ID_C", c."NameC"
  FROM "Cvet" c
 WHERE c.rev > $1');

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VMarka', 'Marka', 'NameM,ID_M',
'SELECT m."ID_M", m."NameM", m."ID_MOD", d."NameMod"
  FROM "Marka" m
   JOIN "Model" d ON d."ID_MOD" = m."ID_MOD"
 WHERE m.rev > $1
UNION
SELECT m."ID_M", m."NameM", m."ID_MOD", d."NameMod"
  FROM "Model" d
   JOIN "Marka" m ON d."ID_MOD" = m."ID_MOD"
 WHERE d.rev > $1');

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VModel', 'Model', 'NameMod,ID_MOD',
'SELECT d."ID_MOD", d."NameMod", d."GodMod", d."ID_TK", t."NameTK"
  FROM "Model" d
   JOIN "TipK" t ON t."ID_TK" = d."ID_TK"
 WHERE d.rev > $1
UNION
SELECT d."ID_MOD", d."NameMod", d."GodMod", d."ID_TK", t."NameTK"
  FROM "TipK" t
   JOIN "Model" d ON t."ID_TK" = d."ID_TK"
 WHERE t.rev > $1');

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VStrahovayaK', 'StrahovayaK', 'NameSK,ID_SK',
'SELECT k."ID_SK", k."NameSK"
  FROM "StrahovayaK" k
 WHERE k.rev > $1');

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VStrahovka', 'Strahovka', 'DataS,ID_S',
'SELECT s."ID_S", s."DataS", s."ID_SK", k."NameSK", s."ID_AM", a."Gosnomer"
  FROM "Strahovka" s
   JOIN "StrahovayaK" k ON k."ID_SK" = s."ID_SK"
   JOIN "Avtomobil" a ON a."ID_AM" = s."ID_AM"
 WHERE s.rev > $1
UNION
SELECT s."ID_S", s."DataS", s."ID_SK", k."NameSK", s."ID_AM", a."Gosnomer"
  FROM "StrahovayaK" k
   JOIN "Strahovka" s ON k."ID_SK" = s."ID_SK"
   JOIN "Avtomobil" a ON a."ID_AM" = s."ID_AM"
 WHERE k.rev > $1
UNION
SELECT s."ID_S", s."DataS", s."ID_SK", k."NameSK", s."ID_AM", a."Gosnomer"
  FROM "Avtomobil" a
   JOIN "Strahovka" s ON a."ID_AM" = s."ID_AM"
   JOIN "StrahovayaK" k ON k."ID_SK" = s."ID_SK"
 WHERE a.rev > $1');

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VTipK', 'TipK', 'NameTK,ID_TK',
'SELECT t."ID_TK", t."NameTK"
  FROM "TipK" t
 WHERE t.rev > $1');

INSERT INTO avto_delta ("view", keytable, sortkey, body) VALUES ('VTipSS', 'TipSS', 'NameTSS,ID_TSS',
'SELECT t."ID_TSS", t."NameTSS"
  FROM "TipSS" t
 WHERE t.rev > $1');
