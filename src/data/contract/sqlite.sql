-- avto: database of the embedded (SQLite) registry.
-- The client runs this whole file inside its own transaction on a new file,
-- so there is no BEGIN/COMMIT here and nothing is "IF NOT EXISTS".
-- Write procedures are views with an INSTEAD OF INSERT trigger: the client
-- inserts one row of named parameters ("@ID_C", ...) and the trigger does the
-- work. Row-returning procedures are SELECT texts kept in avto_procedure.

PRAGMA application_id = 1096176719;  -- 'AVTO': lets the client tell its files from others
PRAGMA user_version = 1;

CREATE TABLE avto_contract (version INTEGER NOT NULL);
INSERT INTO avto_contract (version) VALUES (1);

-- Text sizes are CHECKs on length() (characters, not bytes) so that an
-- overlong value is refused instead of stored. Dates are ISO 'YYYY-MM-DD'
-- text; the CHECK keeps them canonical and real calendar days, so that text
-- order is date order.
-- Text keys default to a random UUID v4 in lower case:
-- 8-4-4-4-12 hex digits, '4' opening the third group, 8/9/a/b the fourth.

CREATE TABLE "Cvet" (
  "ID_C"  INTEGER PRIMARY KEY AUTOINCREMENT,
  "NameC" TEXT NOT NULL CHECK (length("NameC") <= 50)
);

CREATE TABLE "TipK" (
  "ID_TK"  INTEGER PRIMARY KEY AUTOINCREMENT,
  "NameTK" TEXT NOT NULL CHECK (length("NameTK") <= 50)
);

CREATE TABLE "TipSS" (
  "ID_TSS"  INTEGER PRIMARY KEY AUTOINCREMENT,
  "NameTSS" TEXT NOT NULL CHECK (length("NameTSS") <= 50)
);

CREATE TABLE "StrahovayaK" (
  "ID_SK"  INTEGER PRIMARY KEY AUTOINCREMENT,
  "NameSK" TEXT NOT NULL CHECK (length("NameSK") <= 50)
);

CREATE TABLE "Model" (
  "ID_MOD"  INTEGER PRIMARY KEY AUTOINCREMENT,
  "NameMod" TEXT NOT NULL CHECK (length("NameMod") <= 50),
  "GodMod"  TEXT NOT NULL CHECK (length("GodMod") <= 4),
  "ID_TK"   INTEGER NOT NULL REFERENCES "TipK" ("ID_TK")
);

CREATE TABLE "Marka" (
  "ID_M"   INTEGER PRIMARY KEY AUTOINCREMENT,
  "NameM"  TEXT NOT NULL CHECK (length("NameM") <= 50),
  "ID_MOD" INTEGER NOT NULL REFERENCES "Model" ("ID_MOD")
);

CREATE TABLE "Avtovladelec" (
  "ID_AV" TEXT NOT NULL PRIMARY KEY
          DEFAULT (lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4'
                   || substr(lower(hex(randomblob(2))), 2) || '-'
                   || substr('89ab', 1 + (random() & 3), 1) || substr(lower(hex(randomblob(2))), 2)
                   || '-' || lower(hex(randomblob(6))))
          CHECK (length("ID_AV") <= 50),
  "FIO"     TEXT NOT NULL CHECK (length("FIO") <= 50),
  "Adres"   TEXT NOT NULL CHECK (length("Adres") <= 50),
  "Telefon" TEXT NOT NULL CHECK (length("Telefon") <= 50),
  "DataR"   TEXT NOT NULL CHECK ("DataR" = date("DataR", '+0 days')),
  "DataVU"  TEXT NOT NULL CHECK ("DataVU" = date("DataVU", '+0 days')),
  "KatVU"   TEXT NOT NULL CHECK (length("KatVU") <= 5)
);

CREATE TABLE "Avtomobil" (
  "ID_AM" TEXT NOT NULL PRIMARY KEY
          DEFAULT (lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4'
                   || substr(lower(hex(randomblob(2))), 2) || '-'
                   || substr('89ab', 1 + (random() & 3), 1) || substr(lower(hex(randomblob(2))), 2)
                   || '-' || lower(hex(randomblob(6))))
          CHECK (length("ID_AM") <= 50),
  "God"      TEXT NOT NULL CHECK (length("God") <= 4),
  "DataAM"   TEXT NOT NULL CHECK ("DataAM" = date("DataAM", '+0 days')),
  "Gosnomer" TEXT NOT NULL CHECK (length("Gosnomer") <= 15),
  "ID_M"     INTEGER NOT NULL REFERENCES "Marka" ("ID_M"),
  "ID_C"     INTEGER NOT NULL REFERENCES "Cvet" ("ID_C"),
  "ID_AV"    TEXT NOT NULL REFERENCES "Avtovladelec" ("ID_AV")
);

CREATE TABLE "Strahovka" (
  "ID_S" TEXT NOT NULL PRIMARY KEY
         DEFAULT (lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4'
                  || substr(lower(hex(randomblob(2))), 2) || '-'
                  || substr('89ab', 1 + (random() & 3), 1) || substr(lower(hex(randomblob(2))), 2)
                  || '-' || lower(hex(randomblob(6)))),
  "ID_SK" INTEGER NOT NULL REFERENCES "StrahovayaK" ("ID_SK"),
  "DataS" TEXT NOT NULL CHECK ("DataS" = date("DataS", '+0 days')),
  "ID_AM" TEXT NOT NULL REFERENCES "Avtomobil" ("ID_AM")
);

CREATE TABLE "StrahovoyS" (
  "ID_SS" TEXT NOT NULL PRIMARY KEY
          DEFAULT (lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4'
                   || substr(lower(hex(randomblob(2))), 2) || '-'
                   || substr('89ab', 1 + (random() & 3), 1) || substr(lower(hex(randomblob(2))), 2)
                   || '-' || lower(hex(randomblob(6)))),
  "ID_TSS" INTEGER NOT NULL REFERENCES "TipSS" ("ID_TSS"),
  "DataSS" TEXT NOT NULL CHECK ("DataSS" = date("DataSS", '+0 days')),
  "ID_S"   TEXT NOT NULL REFERENCES "Strahovka" ("ID_S")
);

-- Every foreign key is indexed (deleting a parent must not scan the child),
-- and so is every list order, so the views stay fast on a million cars.
-- An index on an integer-key table ends with the rowid, i.e. the key itself,
-- which already breaks the ties of the order.
CREATE INDEX "Model_ID_TK"          ON "Model" ("ID_TK");
CREATE INDEX "Model_NameMod"        ON "Model" ("NameMod");
CREATE INDEX "Marka_ID_MOD"         ON "Marka" ("ID_MOD");
CREATE INDEX "Marka_NameM"          ON "Marka" ("NameM");
CREATE INDEX "Cvet_NameC"           ON "Cvet" ("NameC");
CREATE INDEX "TipK_NameTK"          ON "TipK" ("NameTK");
CREATE INDEX "TipSS_NameTSS"        ON "TipSS" ("NameTSS");
CREATE INDEX "StrahovayaK_NameSK"   ON "StrahovayaK" ("NameSK");
CREATE INDEX "Avtovladelec_FIO"     ON "Avtovladelec" ("FIO", "ID_AV");
CREATE INDEX "Avtovladelec_DataR"   ON "Avtovladelec" ("DataR", "FIO", "ID_AV");  -- Otchet2
CREATE INDEX "Avtomobil_Gosnomer"   ON "Avtomobil" ("Gosnomer", "ID_AM");
CREATE INDEX "Avtomobil_ID_M"       ON "Avtomobil" ("ID_M");
CREATE INDEX "Avtomobil_ID_C"       ON "Avtomobil" ("ID_C");
CREATE INDEX "Avtomobil_ID_AV"      ON "Avtomobil" ("ID_AV", "ID_AM");            -- Otchet2
CREATE INDEX "Strahovka_DataS"      ON "Strahovka" ("DataS", "ID_S");
CREATE INDEX "Strahovka_ID_SK"      ON "Strahovka" ("ID_SK");
CREATE INDEX "Strahovka_ID_AM"      ON "Strahovka" ("ID_AM", "DataS", "ID_S");    -- Otchet1
CREATE INDEX "StrahovoyS_ID_TSS"    ON "StrahovoyS" ("ID_TSS");
CREATE INDEX "StrahovoyS_ID_S"      ON "StrahovoyS" ("ID_S", "DataSS", "ID_SS");  -- StrahS

-- Lists shown by the browse windows.

CREATE VIEW "VAvtomobil" AS
SELECT a."ID_AM", a."God", a."DataAM", a."Gosnomer",
       a."ID_M", m."NameM", a."ID_AV", v."FIO", a."ID_C", c."NameC"
  FROM "Avtomobil" a
  JOIN "Marka" m        ON m."ID_M" = a."ID_M"
  JOIN "Avtovladelec" v ON v."ID_AV" = a."ID_AV"
  JOIN "Cvet" c         ON c."ID_C" = a."ID_C"
 ORDER BY a."Gosnomer", a."ID_AM";

CREATE VIEW "VAvtovladelec" AS
SELECT "ID_AV", "FIO", "Adres", "Telefon", "DataR", "DataVU", "KatVU"
  FROM "Avtovladelec"
 ORDER BY "FIO", "ID_AV";

CREATE VIEW "VCvet" AS
SELECT "ID_C", "NameC" FROM "Cvet" ORDER BY "NameC", "ID_C";

CREATE VIEW "VMarka" AS
SELECT m."ID_M", m."NameM", m."ID_MOD", d."NameMod"
  FROM "Marka" m
  JOIN "Model" d ON d."ID_MOD" = m."ID_MOD"
 ORDER BY m."NameM", m."ID_M";

CREATE VIEW "VModel" AS
SELECT d."ID_MOD", d."NameMod", d."GodMod", d."ID_TK", t."NameTK"
  FROM "Model" d
  JOIN "TipK" t ON t."ID_TK" = d."ID_TK"
 ORDER BY d."NameMod", d."ID_MOD";

CREATE VIEW "VStrahovayaK" AS
SELECT "ID_SK", "NameSK" FROM "StrahovayaK" ORDER BY "NameSK", "ID_SK";

CREATE VIEW "VStrahovka" AS
SELECT s."ID_S", s."DataS", s."ID_SK", k."NameSK", s."ID_AM", a."Gosnomer"
  FROM "Strahovka" s
  JOIN "StrahovayaK" k ON k."ID_SK" = s."ID_SK"
  JOIN "Avtomobil" a   ON a."ID_AM" = s."ID_AM"
 ORDER BY s."DataS", s."ID_S";

CREATE VIEW "VTipK" AS
SELECT "ID_TK", "NameTK" FROM "TipK" ORDER BY "NameTK", "ID_TK";

CREATE VIEW "VTipSS" AS
SELECT "ID_TSS", "NameTSS" FROM "TipSS" ORDER BY "NameTSS", "ID_TSS";

-- Write procedures.
-- Each trigger first refuses what it must (RAISE(ABORT) undoes the whole
-- statement, so a refused call leaves nothing behind), then either inserts
-- (empty key: '' or 0) or updates the row with that key. Constraint errors
-- (NOT NULL, CHECK, foreign keys) abort the statement the same way.
-- Dates arrive as 'YYYY-MM-DD' or 'YYYY-MM-DD HH:MM:SS'; date() keeps the day.

CREATE VIEW "Del_Avtomobil" AS SELECT NULL AS "@ID_AM" WHERE 0;
CREATE TRIGGER "Del_Avtomobil_do" INSTEAD OF INSERT ON "Del_Avtomobil"
BEGIN
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NOT EXISTS (SELECT 1 FROM "Avtomobil" WHERE "ID_AM" = NEW."@ID_AM");
  DELETE FROM "Avtomobil" WHERE "ID_AM" = NEW."@ID_AM";
END;

CREATE VIEW "Del_Avtovladelec" AS SELECT NULL AS "@ID_AV" WHERE 0;
CREATE TRIGGER "Del_Avtovladelec_do" INSTEAD OF INSERT ON "Del_Avtovladelec"
BEGIN
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NOT EXISTS (SELECT 1 FROM "Avtovladelec" WHERE "ID_AV" = NEW."@ID_AV");
  DELETE FROM "Avtovladelec" WHERE "ID_AV" = NEW."@ID_AV";
END;

CREATE VIEW "Del_Cvet" AS SELECT NULL AS "@ID_C" WHERE 0;
CREATE TRIGGER "Del_Cvet_do" INSTEAD OF INSERT ON "Del_Cvet"
BEGIN
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NOT EXISTS (SELECT 1 FROM "Cvet" WHERE "ID_C" = NEW."@ID_C");
  DELETE FROM "Cvet" WHERE "ID_C" = NEW."@ID_C";
END;

CREATE VIEW "Del_Marka" AS SELECT NULL AS "@ID_M" WHERE 0;
CREATE TRIGGER "Del_Marka_do" INSTEAD OF INSERT ON "Del_Marka"
BEGIN
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NOT EXISTS (SELECT 1 FROM "Marka" WHERE "ID_M" = NEW."@ID_M");
  DELETE FROM "Marka" WHERE "ID_M" = NEW."@ID_M";
END;

CREATE VIEW "Del_Model" AS SELECT NULL AS "@ID_MOD" WHERE 0;
CREATE TRIGGER "Del_Model_do" INSTEAD OF INSERT ON "Del_Model"
BEGIN
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NOT EXISTS (SELECT 1 FROM "Model" WHERE "ID_MOD" = NEW."@ID_MOD");
  DELETE FROM "Model" WHERE "ID_MOD" = NEW."@ID_MOD";
END;

CREATE VIEW "Del_StrahovayaK" AS SELECT NULL AS "@ID_SK" WHERE 0;
CREATE TRIGGER "Del_StrahovayaK_do" INSTEAD OF INSERT ON "Del_StrahovayaK"
BEGIN
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NOT EXISTS (SELECT 1 FROM "StrahovayaK" WHERE "ID_SK" = NEW."@ID_SK");
  DELETE FROM "StrahovayaK" WHERE "ID_SK" = NEW."@ID_SK";
END;

CREATE VIEW "Del_Strahovka" AS SELECT NULL AS "@ID_S" WHERE 0;
CREATE TRIGGER "Del_Strahovka_do" INSTEAD OF INSERT ON "Del_Strahovka"
BEGIN
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NOT EXISTS (SELECT 1 FROM "Strahovka" WHERE "ID_S" = NEW."@ID_S");
  DELETE FROM "Strahovka" WHERE "ID_S" = NEW."@ID_S";
END;

CREATE VIEW "Del_StrahovoyS" AS SELECT NULL AS "@ID_SS" WHERE 0;
CREATE TRIGGER "Del_StrahovoyS_do" INSTEAD OF INSERT ON "Del_StrahovoyS"
BEGIN
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NOT EXISTS (SELECT 1 FROM "StrahovoyS" WHERE "ID_SS" = NEW."@ID_SS");
  DELETE FROM "StrahovoyS" WHERE "ID_SS" = NEW."@ID_SS";
END;

CREATE VIEW "Del_TipK" AS SELECT NULL AS "@ID_TK" WHERE 0;
CREATE TRIGGER "Del_TipK_do" INSTEAD OF INSERT ON "Del_TipK"
BEGIN
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NOT EXISTS (SELECT 1 FROM "TipK" WHERE "ID_TK" = NEW."@ID_TK");
  DELETE FROM "TipK" WHERE "ID_TK" = NEW."@ID_TK";
END;

CREATE VIEW "Del_TipSS" AS SELECT NULL AS "@ID_TSS" WHERE 0;
CREATE TRIGGER "Del_TipSS_do" INSTEAD OF INSERT ON "Del_TipSS"
BEGIN
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NOT EXISTS (SELECT 1 FROM "TipSS" WHERE "ID_TSS" = NEW."@ID_TSS");
  DELETE FROM "TipSS" WHERE "ID_TSS" = NEW."@ID_TSS";
END;

CREATE VIEW "InsEdit_Avtomobil" AS
SELECT NULL AS "@ID_AM", NULL AS "@God", NULL AS "@DataAM", NULL AS "@Gosnomer",
       NULL AS "@FK_M", NULL AS "@FK_C", NULL AS "@FK_AV" WHERE 0;
CREATE TRIGGER "InsEdit_Avtomobil_do" INSTEAD OF INSERT ON "InsEdit_Avtomobil"
BEGIN
  SELECT RAISE(ABORT, 'Ключ не задан') WHERE NEW."@ID_AM" IS NULL;
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NEW."@ID_AM" <> ''
     AND NOT EXISTS (SELECT 1 FROM "Avtomobil" WHERE "ID_AM" = NEW."@ID_AM");
  INSERT INTO "Avtomobil" ("God", "DataAM", "Gosnomer", "ID_M", "ID_C", "ID_AV")
  SELECT NEW."@God", date(NEW."@DataAM"), NEW."@Gosnomer", NEW."@FK_M", NEW."@FK_C", NEW."@FK_AV"
   WHERE NEW."@ID_AM" = '';
  UPDATE "Avtomobil"
     SET "God" = NEW."@God", "DataAM" = date(NEW."@DataAM"), "Gosnomer" = NEW."@Gosnomer",
         "ID_M" = NEW."@FK_M", "ID_C" = NEW."@FK_C", "ID_AV" = NEW."@FK_AV"
   WHERE NEW."@ID_AM" <> '' AND "ID_AM" = NEW."@ID_AM";
END;

CREATE VIEW "InsEdit_Avtovladelec" AS
SELECT NULL AS "@ID_AV", NULL AS "@FIO", NULL AS "@Adres", NULL AS "@Telefon",
       NULL AS "@DataR", NULL AS "@DataVU", NULL AS "@KatVU" WHERE 0;
CREATE TRIGGER "InsEdit_Avtovladelec_do" INSTEAD OF INSERT ON "InsEdit_Avtovladelec"
BEGIN
  SELECT RAISE(ABORT, 'Ключ не задан') WHERE NEW."@ID_AV" IS NULL;
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NEW."@ID_AV" <> ''
     AND NOT EXISTS (SELECT 1 FROM "Avtovladelec" WHERE "ID_AV" = NEW."@ID_AV");
  INSERT INTO "Avtovladelec" ("FIO", "Adres", "Telefon", "DataR", "DataVU", "KatVU")
  SELECT NEW."@FIO", NEW."@Adres", NEW."@Telefon", date(NEW."@DataR"), date(NEW."@DataVU"), NEW."@KatVU"
   WHERE NEW."@ID_AV" = '';
  UPDATE "Avtovladelec"
     SET "FIO" = NEW."@FIO", "Adres" = NEW."@Adres", "Telefon" = NEW."@Telefon",
         "DataR" = date(NEW."@DataR"), "DataVU" = date(NEW."@DataVU"), "KatVU" = NEW."@KatVU"
   WHERE NEW."@ID_AV" <> '' AND "ID_AV" = NEW."@ID_AV";
END;

CREATE VIEW "InsEdit_Cvet" AS SELECT NULL AS "@ID_C", NULL AS "@NameC" WHERE 0;
CREATE TRIGGER "InsEdit_Cvet_do" INSTEAD OF INSERT ON "InsEdit_Cvet"
BEGIN
  SELECT RAISE(ABORT, 'Ключ не задан') WHERE NEW."@ID_C" IS NULL;
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NEW."@ID_C" <> 0 AND NOT EXISTS (SELECT 1 FROM "Cvet" WHERE "ID_C" = NEW."@ID_C");
  INSERT INTO "Cvet" ("NameC") SELECT NEW."@NameC" WHERE NEW."@ID_C" = 0;
  UPDATE "Cvet" SET "NameC" = NEW."@NameC" WHERE NEW."@ID_C" <> 0 AND "ID_C" = NEW."@ID_C";
END;

CREATE VIEW "InsEdit_Marka" AS
SELECT NULL AS "@ID_M", NULL AS "@NameM", NULL AS "@FK_MOD" WHERE 0;
CREATE TRIGGER "InsEdit_Marka_do" INSTEAD OF INSERT ON "InsEdit_Marka"
BEGIN
  SELECT RAISE(ABORT, 'Ключ не задан') WHERE NEW."@ID_M" IS NULL;
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NEW."@ID_M" <> 0 AND NOT EXISTS (SELECT 1 FROM "Marka" WHERE "ID_M" = NEW."@ID_M");
  INSERT INTO "Marka" ("NameM", "ID_MOD") SELECT NEW."@NameM", NEW."@FK_MOD" WHERE NEW."@ID_M" = 0;
  UPDATE "Marka" SET "NameM" = NEW."@NameM", "ID_MOD" = NEW."@FK_MOD"
   WHERE NEW."@ID_M" <> 0 AND "ID_M" = NEW."@ID_M";
END;

CREATE VIEW "InsEdit_Model" AS
SELECT NULL AS "@ID_MOD", NULL AS "@NameMod", NULL AS "@GodMod", NULL AS "@FK_TK" WHERE 0;
CREATE TRIGGER "InsEdit_Model_do" INSTEAD OF INSERT ON "InsEdit_Model"
BEGIN
  SELECT RAISE(ABORT, 'Ключ не задан') WHERE NEW."@ID_MOD" IS NULL;
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NEW."@ID_MOD" <> 0 AND NOT EXISTS (SELECT 1 FROM "Model" WHERE "ID_MOD" = NEW."@ID_MOD");
  INSERT INTO "Model" ("NameMod", "GodMod", "ID_TK")
  SELECT NEW."@NameMod", NEW."@GodMod", NEW."@FK_TK" WHERE NEW."@ID_MOD" = 0;
  UPDATE "Model" SET "NameMod" = NEW."@NameMod", "GodMod" = NEW."@GodMod", "ID_TK" = NEW."@FK_TK"
   WHERE NEW."@ID_MOD" <> 0 AND "ID_MOD" = NEW."@ID_MOD";
END;

CREATE VIEW "InsEdit_StrahovayaK" AS SELECT NULL AS "@ID_SK", NULL AS "@NameSK" WHERE 0;
CREATE TRIGGER "InsEdit_StrahovayaK_do" INSTEAD OF INSERT ON "InsEdit_StrahovayaK"
BEGIN
  SELECT RAISE(ABORT, 'Ключ не задан') WHERE NEW."@ID_SK" IS NULL;
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NEW."@ID_SK" <> 0 AND NOT EXISTS (SELECT 1 FROM "StrahovayaK" WHERE "ID_SK" = NEW."@ID_SK");
  INSERT INTO "StrahovayaK" ("NameSK") SELECT NEW."@NameSK" WHERE NEW."@ID_SK" = 0;
  UPDATE "StrahovayaK" SET "NameSK" = NEW."@NameSK" WHERE NEW."@ID_SK" <> 0 AND "ID_SK" = NEW."@ID_SK";
END;

CREATE VIEW "InsEdit_TipSS" AS SELECT NULL AS "@ID_TSS", NULL AS "@NameTSS" WHERE 0;
CREATE TRIGGER "InsEdit_TipSS_do" INSTEAD OF INSERT ON "InsEdit_TipSS"
BEGIN
  SELECT RAISE(ABORT, 'Ключ не задан') WHERE NEW."@ID_TSS" IS NULL;
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NEW."@ID_TSS" <> 0 AND NOT EXISTS (SELECT 1 FROM "TipSS" WHERE "ID_TSS" = NEW."@ID_TSS");
  INSERT INTO "TipSS" ("NameTSS") SELECT NEW."@NameTSS" WHERE NEW."@ID_TSS" = 0;
  UPDATE "TipSS" SET "NameTSS" = NEW."@NameTSS" WHERE NEW."@ID_TSS" <> 0 AND "ID_TSS" = NEW."@ID_TSS";
END;

CREATE VIEW "InsEdit_TipK" AS SELECT NULL AS "@ID_TK", NULL AS "@NameTK" WHERE 0;
CREATE TRIGGER "InsEdit_TipK_do" INSTEAD OF INSERT ON "InsEdit_TipK"
BEGIN
  SELECT RAISE(ABORT, 'Ключ не задан') WHERE NEW."@ID_TK" IS NULL;
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NEW."@ID_TK" <> 0 AND NOT EXISTS (SELECT 1 FROM "TipK" WHERE "ID_TK" = NEW."@ID_TK");
  INSERT INTO "TipK" ("NameTK") SELECT NEW."@NameTK" WHERE NEW."@ID_TK" = 0;
  UPDATE "TipK" SET "NameTK" = NEW."@NameTK" WHERE NEW."@ID_TK" <> 0 AND "ID_TK" = NEW."@ID_TK";
END;

CREATE VIEW "InsEdit_Strahovka" AS
SELECT NULL AS "@ID_S", NULL AS "@FK_SK", NULL AS "@DataS", NULL AS "@FK_AM" WHERE 0;
CREATE TRIGGER "InsEdit_Strahovka_do" INSTEAD OF INSERT ON "InsEdit_Strahovka"
BEGIN
  SELECT RAISE(ABORT, 'Ключ не задан') WHERE NEW."@ID_S" IS NULL;
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NEW."@ID_S" <> '' AND NOT EXISTS (SELECT 1 FROM "Strahovka" WHERE "ID_S" = NEW."@ID_S");
  INSERT INTO "Strahovka" ("ID_SK", "DataS", "ID_AM")
  SELECT NEW."@FK_SK", date(NEW."@DataS"), NEW."@FK_AM" WHERE NEW."@ID_S" = '';
  UPDATE "Strahovka" SET "ID_SK" = NEW."@FK_SK", "DataS" = date(NEW."@DataS"), "ID_AM" = NEW."@FK_AM"
   WHERE NEW."@ID_S" <> '' AND "ID_S" = NEW."@ID_S";
END;

CREATE VIEW "InsEdit_StrahovoyS" AS
SELECT NULL AS "@ID_SS", NULL AS "@FK_TSS", NULL AS "@DataSS", NULL AS "@FK_S" WHERE 0;
CREATE TRIGGER "InsEdit_StrahovoyS_do" INSTEAD OF INSERT ON "InsEdit_StrahovoyS"
BEGIN
  SELECT RAISE(ABORT, 'Ключ не задан') WHERE NEW."@ID_SS" IS NULL;
  SELECT RAISE(ABORT, 'Запись не найдена')
   WHERE NEW."@ID_SS" <> '' AND NOT EXISTS (SELECT 1 FROM "StrahovoyS" WHERE "ID_SS" = NEW."@ID_SS");
  INSERT INTO "StrahovoyS" ("ID_TSS", "DataSS", "ID_S")
  SELECT NEW."@FK_TSS", date(NEW."@DataSS"), NEW."@FK_S" WHERE NEW."@ID_SS" = '';
  UPDATE "StrahovoyS" SET "ID_TSS" = NEW."@FK_TSS", "DataSS" = date(NEW."@DataSS"), "ID_S" = NEW."@FK_S"
   WHERE NEW."@ID_SS" <> '' AND "ID_SS" = NEW."@ID_SS";
END;

-- Row-returning procedures: one SELECT each, parameters bound by name.

CREATE TABLE avto_procedure (name TEXT PRIMARY KEY, body TEXT NOT NULL);

-- Policies of one car with its owner, make, colour and company.
INSERT INTO avto_procedure (name, body) VALUES ('Otchet1',
'SELECT v."FIO", m."NameM", c."NameC", a."God", k."NameSK"
  FROM "Strahovka" s
  JOIN "Avtomobil" a    ON a."ID_AM" = s."ID_AM"
  JOIN "StrahovayaK" k  ON k."ID_SK" = s."ID_SK"
  JOIN "Avtovladelec" v ON v."ID_AV" = a."ID_AV"
  JOIN "Marka" m        ON m."ID_M" = a."ID_M"
  JOIN "Cvet" c         ON c."ID_C" = a."ID_C"
 WHERE s."ID_AM" = @Param1
 ORDER BY s."DataS", s."ID_S"');

-- Cars of the owners born between two days, both included; date() drops
-- a time of day the caller may pass.
INSERT INTO avto_procedure (name, body) VALUES ('Otchet2',
'SELECT v."FIO", m."NameM", c."NameC", a."God", v."DataR"
  FROM "Avtovladelec" v
  JOIN "Avtomobil" a ON a."ID_AV" = v."ID_AV"
  JOIN "Marka" m     ON m."ID_M" = a."ID_M"
  JOIN "Cvet" c      ON c."ID_C" = a."ID_C"
 WHERE v."DataR" BETWEEN date(@DataB) AND date(@DataE)
 ORDER BY v."DataR", v."FIO", v."ID_AV", a."ID_AM"');

-- Insured events of one policy.
INSERT INTO avto_procedure (name, body) VALUES ('StrahS',
'SELECT e."ID_SS", e."DataSS", e."ID_TSS", t."NameTSS"
  FROM "StrahovoyS" e
  JOIN "TipSS" t ON t."ID_TSS" = e."ID_TSS"
 WHERE e."ID_S" = @FK_S
 ORDER BY e."DataSS", e."ID_SS"');
