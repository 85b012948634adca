-- avto: contract version 4 of the shared (PostgreSQL) registry, over version 3.
-- Run inside the client's transaction: on a new database right after
-- postgresql-3.sql, on a version-3 database as its upgrade.
-- Writers no longer queue on one counter row. A change's revision is its
-- transaction's id (counted from xidbase, so that every revision given out
-- from now on is above those of the counter before it), taken without a
-- lock; a reader that read in a snapshot knows that every transaction below
-- the snapshot's oldest running one is settled, so the revision it saw is
-- that one's, less one, and a later read of changes above it misses none.
-- The counter row stays for what happens rarely: the log's pruning and
-- TRUNCATE move logfrom on, and setting it back draws a new epoch.

UPDATE avto_contract SET version = 4;

ALTER TABLE avto_revision ADD COLUMN xidbase bigint NOT NULL DEFAULT 0;
UPDATE avto_revision SET xidbase = pg_current_xact_id()::text::bigint - rev - 1;

-- The revision of the calling transaction's changes.
CREATE FUNCTION avto_revision_now() RETURNS bigint
LANGUAGE sql STABLE SET search_path FROM CURRENT AS $$
  SELECT pg_current_xact_id()::text::bigint - xidbase FROM avto_revision
$$;

-- Every change up to it is committed or never will be: what a reader saw.
-- The transactions the snapshot saw running are the whole server's; one
-- still running in another database cannot have changed this registry, and
-- left in, a long one there would hold every list's revision back.
CREATE FUNCTION avto_revision_seen() RETURNS bigint
LANGUAGE sql STABLE SET search_path FROM CURRENT AS $$
  SELECT coalesce((SELECT min(x.xid::text::bigint)
                     FROM pg_snapshot_xip(pg_current_snapshot()) AS x(xid)
                    WHERE NOT EXISTS (SELECT 1 FROM pg_stat_activity a
                                       WHERE a.datname IS DISTINCT FROM current_database()
                                         AND a.backend_xid::text::bigint = x.xid::text::bigint % 4294967296)),
                  pg_snapshot_xmax(pg_current_snapshot())::text::bigint) - xidbase - 1
    FROM avto_revision
$$;

-- Another base is another count: a reader's revisions are not in it.
CREATE TRIGGER avto_revision_rebased BEFORE UPDATE ON avto_revision
  FOR EACH ROW WHEN (NEW.xidbase <> OLD.xidbase) EXECUTE FUNCTION avto_new_epoch();

CREATE OR REPLACE FUNCTION avto_stamp() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  NEW.rev := avto_revision_now();
  RETURN NEW;
END $$;

CREATE OR REPLACE FUNCTION avto_log_delete() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  INSERT INTO avto_deleted (tbl, key, rev)
  VALUES (TG_TABLE_NAME, to_jsonb(OLD) ->> TG_ARGV[0], avto_revision_now());
  RETURN OLD;
END $$;

CREATE OR REPLACE FUNCTION avto_log_pruned() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  UPDATE avto_revision SET logfrom = avto_revision_now();
  RETURN NULL;
END $$;

CREATE OR REPLACE FUNCTION avto_log_truncate() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  UPDATE avto_revision SET logfrom = avto_revision_now();
  RETURN NULL;
END $$;

DROP TRIGGER "Cvet_revision" ON "Cvet";
DROP TRIGGER "TipK_revision" ON "TipK";
DROP TRIGGER "TipSS_revision" ON "TipSS";
DROP TRIGGER "StrahovayaK_revision" ON "StrahovayaK";
DROP TRIGGER "Model_revision" ON "Model";
DROP TRIGGER "Marka_revision" ON "Marka";
DROP TRIGGER "Avtovladelec_revision" ON "Avtovladelec";
DROP TRIGGER "Avtomobil_revision" ON "Avtomobil";
DROP TRIGGER "Strahovka_revision" ON "Strahovka";
DROP TRIGGER "StrahovoyS_revision" ON "StrahovoyS";
DROP FUNCTION avto_next_revision();
