-- avto: contract version 3 of the embedded (SQLite) registry, over version 2.
-- Run inside the client's transaction, on a new file right after
-- sqlite-2.sql and on a version-2 file as its upgrade.
-- What version 2 could not tell a reader, so that a list brought up to date
-- always equals a fresh read of it or is read whole:
-- * epoch: a random identity of this registry's history, drawn anew when
--   the counter is set back; with the file's schema cookie, which a restore
--   from a backup changes, it tells the reader whether the revision it saw
--   is one of this database's history;
-- * a changed key is logged as the old key deleted;
-- * the stamp no longer trusts a rev that a tool wrote: a row's rev is the
--   counter's whatever the statement set; stamping marks the trigger's own
--   update, which the update trigger skips (also with recursive triggers);
-- * gone: per list, the keys that leave it since revision ?1: deleted keys,
--   keys of rows that changed but no longer join (a tool with foreign keys
--   off), keys of rows whose joined row went.

PRAGMA user_version = 3;
UPDATE avto_contract SET version = 3;

ALTER TABLE avto_revision ADD COLUMN epoch INTEGER NOT NULL DEFAULT 0;
ALTER TABLE avto_revision ADD COLUMN stamping INTEGER NOT NULL DEFAULT 0;
UPDATE avto_revision SET epoch = random();

-- A counter set back or made anew by a tool starts another history: the
-- revisions it gives out again are not the ones a reader saw.
CREATE TRIGGER avto_revision_rewound AFTER UPDATE ON avto_revision
  WHEN NEW.rev < OLD.rev OR NEW.logfrom < OLD.logfrom
BEGIN
  UPDATE avto_revision SET epoch = random();
END;
CREATE TRIGGER avto_revision_made AFTER INSERT ON avto_revision
BEGIN
  UPDATE avto_revision SET epoch = random();
END;

DROP TRIGGER "Cvet_rev_ins";
CREATE TRIGGER "Cvet_rev_ins" AFTER INSERT ON "Cvet"
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  UPDATE "Cvet" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;
DROP TRIGGER "Cvet_rev_upd";
CREATE TRIGGER "Cvet_rev_upd" AFTER UPDATE ON "Cvet" WHEN (SELECT stamping FROM avto_revision) = 0
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  INSERT INTO avto_deleted (tbl, key, rev)
    SELECT 'Cvet', OLD."ID_C", rev FROM avto_revision WHERE OLD."ID_C" IS NOT NEW."ID_C";
  UPDATE "Cvet" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;

DROP TRIGGER "TipK_rev_ins";
CREATE TRIGGER "TipK_rev_ins" AFTER INSERT ON "TipK"
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  UPDATE "TipK" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;
DROP TRIGGER "TipK_rev_upd";
CREATE TRIGGER "TipK_rev_upd" AFTER UPDATE ON "TipK" WHEN (SELECT stamping FROM avto_revision) = 0
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  INSERT INTO avto_deleted (tbl, key, rev)
    SELECT 'TipK', OLD."ID_TK", rev FROM avto_revision WHERE OLD."ID_TK" IS NOT NEW."ID_TK";
  UPDATE "TipK" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;

DROP TRIGGER "TipSS_rev_ins";
CREATE TRIGGER "TipSS_rev_ins" AFTER INSERT ON "TipSS"
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  UPDATE "TipSS" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;
DROP TRIGGER "TipSS_rev_upd";
CREATE TRIGGER "TipSS_rev_upd" AFTER UPDATE ON "TipSS" WHEN (SELECT stamping FROM avto_revision) = 0
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  INSERT INTO avto_deleted (tbl, key, rev)
    SELECT 'TipSS', OLD."ID_TSS", rev FROM avto_revision WHERE OLD."ID_TSS" IS NOT NEW."ID_TSS";
  UPDATE "TipSS" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;

DROP TRIGGER "StrahovayaK_rev_ins";
CREATE TRIGGER "StrahovayaK_rev_ins" AFTER INSERT ON "StrahovayaK"
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  UPDATE "StrahovayaK" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;
DROP TRIGGER "StrahovayaK_rev_upd";
CREATE TRIGGER "StrahovayaK_rev_upd" AFTER UPDATE ON "StrahovayaK" WHEN (SELECT stamping FROM avto_revision) = 0
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  INSERT INTO avto_deleted (tbl, key, rev)
    SELECT 'StrahovayaK', OLD."ID_SK", rev FROM avto_revision WHERE OLD."ID_SK" IS NOT NEW."ID_SK";
  UPDATE "StrahovayaK" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;

DROP TRIGGER "Model_rev_ins";
CREATE TRIGGER "Model_rev_ins" AFTER INSERT ON "Model"
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  UPDATE "Model" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;
DROP TRIGGER "Model_rev_upd";
CREATE TRIGGER "Model_rev_upd" AFTER UPDATE ON "Model" WHEN (SELECT stamping FROM avto_revision) = 0
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  INSERT INTO avto_deleted (tbl, key, rev)
    SELECT 'Model', OLD."ID_MOD", rev FROM avto_revision WHERE OLD."ID_MOD" IS NOT NEW."ID_MOD";
  UPDATE "Model" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;

DROP TRIGGER "Marka_rev_ins";
CREATE TRIGGER "Marka_rev_ins" AFTER INSERT ON "Marka"
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  UPDATE "Marka" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;
DROP TRIGGER "Marka_rev_upd";
CREATE TRIGGER "Marka_rev_upd" AFTER UPDATE ON "Marka" WHEN (SELECT stamping FROM avto_revision) = 0
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  INSERT INTO avto_deleted (tbl, key, rev)
    SELECT 'Marka', OLD."ID_M", rev FROM avto_revision WHERE OLD."ID_M" IS NOT NEW."ID_M";
  UPDATE "Marka" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;

DROP TRIGGER "Avtovladelec_rev_ins";
CREATE TRIGGER "Avtovladelec_rev_ins" AFTER INSERT ON "Avtovladelec"
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  UPDATE "Avtovladelec" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;
DROP TRIGGER "Avtovladelec_rev_upd";
CREATE TRIGGER "Avtovladelec_rev_upd" AFTER UPDATE ON "Avtovladelec" WHEN (SELECT stamping FROM avto_revision) = 0
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  INSERT INTO avto_deleted (tbl, key, rev)
    SELECT 'Avtovladelec', OLD."ID_AV", rev FROM avto_revision WHERE OLD."ID_AV" IS NOT NEW."ID_AV";
  UPDATE "Avtovladelec" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;

DROP TRIGGER "Avtomobil_rev_ins";
CREATE TRIGGER "Avtomobil_rev_ins" AFTER INSERT ON "Avtomobil"
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  UPDATE "Avtomobil" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;
DROP TRIGGER "Avtomobil_rev_upd";
CREATE TRIGGER "Avtomobil_rev_upd" AFTER UPDATE ON "Avtomobil" WHEN (SELECT stamping FROM avto_revision) = 0
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  INSERT INTO avto_deleted (tbl, key, rev)
    SELECT 'Avtomobil', OLD."ID_AM", rev FROM avto_revision WHERE OLD."ID_AM" IS NOT NEW."ID_AM";
  UPDATE "Avtomobil" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;

DROP TRIGGER "Strahovka_rev_ins";
CREATE TRIGGER "Strahovka_rev_ins" AFTER INSERT ON "Strahovka"
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  UPDATE "Strahovka" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;
DROP TRIGGER "Strahovka_rev_upd";
CREATE TRIGGER "Strahovka_rev_upd" AFTER UPDATE ON "Strahovka" WHEN (SELECT stamping FROM avto_revision) = 0
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  INSERT INTO avto_deleted (tbl, key, rev)
    SELECT 'Strahovka', OLD."ID_S", rev FROM avto_revision WHERE OLD."ID_S" IS NOT NEW."ID_S";
  UPDATE "Strahovka" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;

DROP TRIGGER "StrahovoyS_rev_ins";
CREATE TRIGGER "StrahovoyS_rev_ins" AFTER INSERT ON "StrahovoyS"
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  UPDATE "StrahovoyS" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;
DROP TRIGGER "StrahovoyS_rev_upd";
CREATE TRIGGER "StrahovoyS_rev_upd" AFTER UPDATE ON "StrahovoyS" WHEN (SELECT stamping FROM avto_revision) = 0
BEGIN
  UPDATE avto_revision SET rev = rev + 1, stamping = 1;
  INSERT INTO avto_deleted (tbl, key, rev)
    SELECT 'StrahovoyS', OLD."ID_SS", rev FROM avto_revision WHERE OLD."ID_SS" IS NOT NEW."ID_SS";
  UPDATE "StrahovoyS" SET rev = (SELECT rev FROM avto_revision) WHERE rowid = NEW.rowid;
  UPDATE avto_revision SET stamping = 0;
END;

ALTER TABLE avto_delta ADD COLUMN gone TEXT NOT NULL DEFAULT '';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > ?1 AND tbl = ''Avtomobil''
UNION ALL
SELECT a."ID_AM" FROM "Avtomobil" a
 WHERE a.rev > ?1
   AND NOT EXISTS (SELECT 1 FROM "Marka" m, "Avtovladelec" v, "Cvet" c
                    WHERE m."ID_M" = a."ID_M" AND v."ID_AV" = a."ID_AV" AND c."ID_C" = a."ID_C")
UNION ALL
SELECT a."ID_AM" FROM avto_deleted g
   CROSS JOIN "Avtomobil" a ON a."ID_M" = CAST(g.key AS INTEGER)
 WHERE g.rev > ?1 AND g.tbl = ''Marka''
UNION ALL
SELECT a."ID_AM" FROM avto_deleted g
   CROSS JOIN "Avtomobil" a ON a."ID_AV" = g.key
 WHERE g.rev > ?1 AND g.tbl = ''Avtovladelec''
UNION ALL
SELECT a."ID_AM" FROM avto_deleted g
   CROSS JOIN "Avtomobil" a ON a."ID_C" = CAST(g.key AS INTEGER)
 WHERE g.rev > ?1 AND g.tbl = ''Cvet'''
 WHERE "view" = 'VAvtomobil';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > ?1 AND tbl = ''Avtovladelec'''
 WHERE "view" = 'VAvtovladelec';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > ?1 AND tbl = ''Cvet'''
 WHERE "view" = 'VCvet';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > ?1 AND tbl = ''Marka''
UNION ALL
SELECT CAST(m."ID_M" AS TEXT) FROM "Marka" m
 WHERE m.rev > ?1
   AND NOT EXISTS (SELECT 1 FROM "Model" d
                    WHERE d."ID_MOD" = m."ID_MOD")
UNION ALL
SELECT CAST(m."ID_M" AS TEXT) FROM avto_deleted g
   CROSS JOIN "Marka" m ON m."ID_MOD" = CAST(g.key AS INTEGER)
 WHERE g.rev > ?1 AND g.tbl = ''Model'''
 WHERE "view" = 'VMarka';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > ?1 AND tbl = ''Model''
UNION ALL
SELECT CAST(d."ID_MOD" AS TEXT) FROM "Model" d
 WHERE d.rev > ?1
   AND NOT EXISTS (SELECT 1 FROM "TipK" t
                    WHERE t."ID_TK" = d."ID_TK")
UNION ALL
SELECT CAST(d."ID_MOD" AS TEXT) FROM avto_deleted g
   CROSS JOIN "Model" d ON d."ID_TK" = CAST(g.key AS INTEGER)
 WHERE g.rev > ?1 AND g.tbl = ''TipK'''
 WHERE "view" = 'VModel';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > ?1 AND tbl = ''StrahovayaK'''
 WHERE "view" = 'VStrahovayaK';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > ?1 AND tbl = ''Strahovka''
UNION ALL
SELECT s."ID_S" FROM "Strahovka" s
 WHERE s.rev > ?1
   AND NOT EXISTS (SELECT 1 FROM "StrahovayaK" k, "Avtomobil" a
                    WHERE k."ID_SK" = s."ID_SK" AND a."ID_AM" = s."ID_AM")
UNION ALL
SELECT s."ID_S" FROM avto_deleted g
   CROSS JOIN "Strahovka" s ON s."ID_SK" = CAST(g.key AS INTEGER)
 WHERE g.rev > ?1 AND g.tbl = ''StrahovayaK''
UNION ALL
SELECT s."ID_S" FROM avto_deleted g
   CROSS JOIN "Strahovka" s ON s."ID_AM" = g.key
 WHERE g.rev > ?1 AND g.tbl = ''Avtomobil'''
 WHERE "view" = 'VStrahovka';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > ?1 AND tbl = ''TipK'''
 WHERE "view" = 'VTipK';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > ?1 AND tbl = ''TipSS'''
 WHERE "view" = 'VTipSS';
