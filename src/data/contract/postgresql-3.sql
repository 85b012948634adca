-- avto: contract version 3 of the shared (PostgreSQL) registry, over version 2.
-- Run inside the client's transaction: on a new database right after
-- postgresql-2.sql, on a version-2 database as its upgrade.
-- What version 2 could not tell a reader, so that a list brought up to date
-- always equals a fresh read of it or is read whole:
-- * epoch: a random identity of this registry's history, drawn anew when
--   the counter is set back; with the counter table's own identity (a
--   restore makes it anew) it tells the reader whether the revision it saw
--   is one of this database's history;
-- * a changed key is logged as the old key deleted;
-- * TRUNCATE, which no row trigger sees, leaves the log of deleted keys
--   incomplete: readers of older revisions read whole;
-- * gone: per list, the keys that leave it since revision $1: deleted keys,
--   keys of rows that changed but no longer join, keys of rows whose joined
--   row went.

UPDATE avto_contract SET version = 3;

CREATE FUNCTION avto_new_epoch() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  NEW.epoch := floor((random() - 0.5) * 1.8e19)::bigint;
  RETURN NEW;
END $$;

ALTER TABLE avto_revision ADD COLUMN epoch bigint NOT NULL DEFAULT 0;

-- A counter set back or made anew by a tool starts another history: the
-- revisions it gives out again are not the ones a reader saw.
CREATE TRIGGER avto_revision_rewound BEFORE UPDATE ON avto_revision
  FOR EACH ROW WHEN (NEW.rev < OLD.rev OR NEW.logfrom < OLD.logfrom) EXECUTE FUNCTION avto_new_epoch();
CREATE TRIGGER avto_revision_made BEFORE INSERT ON avto_revision
  FOR EACH ROW EXECUTE FUNCTION avto_new_epoch();
UPDATE avto_revision SET epoch = floor((random() - 0.5) * 1.8e19)::bigint;

CREATE FUNCTION avto_log_truncate() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  UPDATE avto_revision SET rev = rev + 1, logfrom = rev + 1;
  RETURN NULL;
END $$;

CREATE TRIGGER "Cvet_rekeyed" AFTER UPDATE ON "Cvet"
  FOR EACH ROW WHEN (OLD."ID_C" IS DISTINCT FROM NEW."ID_C") EXECUTE FUNCTION avto_log_delete('ID_C');
CREATE TRIGGER "Cvet_truncated" AFTER TRUNCATE ON "Cvet"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_log_truncate();

CREATE TRIGGER "TipK_rekeyed" AFTER UPDATE ON "TipK"
  FOR EACH ROW WHEN (OLD."ID_TK" IS DISTINCT FROM NEW."ID_TK") EXECUTE FUNCTION avto_log_delete('ID_TK');
CREATE TRIGGER "TipK_truncated" AFTER TRUNCATE ON "TipK"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_log_truncate();

CREATE TRIGGER "TipSS_rekeyed" AFTER UPDATE ON "TipSS"
  FOR EACH ROW WHEN (OLD."ID_TSS" IS DISTINCT FROM NEW."ID_TSS") EXECUTE FUNCTION avto_log_delete('ID_TSS');
CREATE TRIGGER "TipSS_truncated" AFTER TRUNCATE ON "TipSS"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_log_truncate();

CREATE TRIGGER "StrahovayaK_rekeyed" AFTER UPDATE ON "StrahovayaK"
  FOR EACH ROW WHEN (OLD."ID_SK" IS DISTINCT FROM NEW."ID_SK") EXECUTE FUNCTION avto_log_delete('ID_SK');
CREATE TRIGGER "StrahovayaK_truncated" AFTER TRUNCATE ON "StrahovayaK"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_log_truncate();

CREATE TRIGGER "Model_rekeyed" AFTER UPDATE ON "Model"
  FOR EACH ROW WHEN (OLD."ID_MOD" IS DISTINCT FROM NEW."ID_MOD") EXECUTE FUNCTION avto_log_delete('ID_MOD');
CREATE TRIGGER "Model_truncated" AFTER TRUNCATE ON "Model"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_log_truncate();

CREATE TRIGGER "Marka_rekeyed" AFTER UPDATE ON "Marka"
  FOR EACH ROW WHEN (OLD."ID_M" IS DISTINCT FROM NEW."ID_M") EXECUTE FUNCTION avto_log_delete('ID_M');
CREATE TRIGGER "Marka_truncated" AFTER TRUNCATE ON "Marka"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_log_truncate();

CREATE TRIGGER "Avtovladelec_rekeyed" AFTER UPDATE ON "Avtovladelec"
  FOR EACH ROW WHEN (OLD."ID_AV" IS DISTINCT FROM NEW."ID_AV") EXECUTE FUNCTION avto_log_delete('ID_AV');
CREATE TRIGGER "Avtovladelec_truncated" AFTER TRUNCATE ON "Avtovladelec"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_log_truncate();

CREATE TRIGGER "Avtomobil_rekeyed" AFTER UPDATE ON "Avtomobil"
  FOR EACH ROW WHEN (OLD."ID_AM" IS DISTINCT FROM NEW."ID_AM") EXECUTE FUNCTION avto_log_delete('ID_AM');
CREATE TRIGGER "Avtomobil_truncated" AFTER TRUNCATE ON "Avtomobil"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_log_truncate();

CREATE TRIGGER "Strahovka_rekeyed" AFTER UPDATE ON "Strahovka"
  FOR EACH ROW WHEN (OLD."ID_S" IS DISTINCT FROM NEW."ID_S") EXECUTE FUNCTION avto_log_delete('ID_S');
CREATE TRIGGER "Strahovka_truncated" AFTER TRUNCATE ON "Strahovka"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_log_truncate();

CREATE TRIGGER "StrahovoyS_rekeyed" AFTER UPDATE ON "StrahovoyS"
  FOR EACH ROW WHEN (OLD."ID_SS" IS DISTINCT FROM NEW."ID_SS") EXECUTE FUNCTION avto_log_delete('ID_SS');
CREATE TRIGGER "StrahovoyS_truncated" AFTER TRUNCATE ON "StrahovoyS"
  FOR EACH STATEMENT EXECUTE FUNCTION avto_log_truncate();

ALTER TABLE avto_delta ADD COLUMN gone text NOT NULL DEFAULT '';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > $1 AND tbl = ''Avtomobil''
UNION ALL
SELECT a."ID_AM" FROM "Avtomobil" a
 WHERE a.rev > $1
   AND NOT EXISTS (SELECT 1 FROM "Marka" m, "Avtovladelec" v, "Cvet" c
                    WHERE m."ID_M" = a."ID_M" AND v."ID_AV" = a."ID_AV" AND c."ID_C" = a."ID_C")
UNION ALL
SELECT a."ID_AM" FROM avto_deleted g
   JOIN "Avtomobil" a ON a."ID_M" = g.key::integer
 WHERE g.rev > $1 AND g.tbl = ''Marka''
UNION ALL
SELECT a."ID_AM" FROM avto_deleted g
   JOIN "Avtomobil" a ON a."ID_AV" = g.key
 WHERE g.rev > $1 AND g.tbl = ''Avtovladelec''
UNION ALL
SELECT a."ID_AM" FROM avto_deleted g
   JOIN "Avtomobil" a ON a."ID_C" = g.key::integer
 WHERE g.rev > $1 AND g.tbl = ''Cvet'''
 WHERE "view" = 'VAvtomobil';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > $1 AND tbl = ''Avtovladelec'''
 WHERE "view" = 'VAvtovladelec';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > $1 AND tbl = ''Cvet'''
 WHERE "view" = 'VCvet';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > $1 AND tbl = ''Marka''
UNION ALL
SELECT m."ID_M"::text FROM "Marka" m
 WHERE m.rev > $1
   AND NOT EXISTS (SELECT 1 FROM "Model" d
                    WHERE d."ID_MOD" = m."ID_MOD")
UNION ALL
SELECT m."ID_M"::text FROM avto_deleted g
   JOIN "Marka" m ON m."ID_MOD" = g.key::integer
 WHERE g.rev > $1 AND g.tbl = ''Model'''
 WHERE "view" = 'VMarka';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > $1 AND tbl = ''Model''
UNION ALL
SELECT d."ID_MOD"::text FROM "Model" d
 WHERE d.rev > $1
   AND NOT EXISTS (SELECT 1 FROM "TipK" t
                    WHERE t."ID_TK" = d."ID_TK")
UNION ALL
SELECT d."ID_MOD"::text FROM avto_deleted g
   JOIN "Model" d ON d."ID_TK" = g.key::integer
 WHERE g.rev > $1 AND g.tbl = ''TipK'''
 WHERE "view" = 'VModel';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > $1 AND tbl = ''StrahovayaK'''
 WHERE "view" = 'VStrahovayaK';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > $1 AND tbl = ''Strahovka''
UNION ALL
SELECT s."ID_S" FROM "Strahovka" s
 WHERE s.rev > $1
   AND NOT EXISTS (SELECT 1 FROM "StrahovayaK" k, "Avtomobil" a
                    WHERE k."ID_SK" = s."ID_SK" AND a."ID_AM" = s."ID_AM")
UNION ALL
SELECT s."ID_S" FROM avto_deleted g
   JOIN "Strahovka" s ON s."ID_SK" = g.key::integer
 WHERE g.rev > $1 AND g.tbl = ''StrahovayaK''
UNION ALL
SELECT s."ID_S" FROM avto_deleted g
   JOIN "Strahovka" s ON s."ID_AM" = g.key
 WHERE g.rev > $1 AND g.tbl = ''Avtomobil'''
 WHERE "view" = 'VStrahovka';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > $1 AND tbl = ''TipK'''
 WHERE "view" = 'VTipK';

UPDATE avto_delta SET gone =
'SELECT key FROM avto_deleted WHERE rev > $1 AND tbl = ''TipSS'''
 WHERE "view" = 'VTipSS';
