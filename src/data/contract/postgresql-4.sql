-- avto: contract version 4 of the shared (PostgreSQL) registry, over version 3.
-- Run inside the client's transaction: on a new database right after
-- postgresql-3.sql, on a version-3 database as its upgrade.
-- Programs with lists open listen on the channel avto_revision, so that
-- they learn of every committed change, whoever made it, without asking.
-- The notice is sent at commit, with the counter as the transaction left
-- it: the server delivers equal notices of one transaction once, so a
-- transaction of many statements sends one, and one rolled back sends none.

UPDATE avto_contract SET version = 4;

CREATE FUNCTION avto_notify_revision() RETURNS trigger
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  PERFORM pg_notify('avto_revision', (SELECT rev FROM avto_revision)::text);
  RETURN NULL;
END $$;

CREATE CONSTRAINT TRIGGER avto_revision_notify AFTER INSERT OR UPDATE ON avto_revision
  DEFERRABLE INITIALLY DEFERRED
  FOR EACH ROW EXECUTE FUNCTION avto_notify_revision();
