-- avto: database of the shared (PostgreSQL 15) registry.
-- The client runs this whole file inside its own transaction, in the schema
-- it has chosen (so no schema names here, and no BEGIN/COMMIT).
-- Write procedures are CALLed with named parameters; row-returning ones are
-- set-returning functions. Each of them keeps the search_path it was created
-- with, so it always works on the tables of its own schema.

CREATE TABLE avto_contract (version integer NOT NULL);
INSERT INTO avto_contract (version) VALUES (1);

-- Texts are "text" with a CHECK on char_length(): varchar(n) would quietly
-- cut trailing blanks instead of refusing an overlong value.
-- Text keys are random UUIDs made by the database.

CREATE TABLE "Cvet" (
  "ID_C"  integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  "NameC" text NOT NULL CHECK (char_length("NameC") <= 50)
);

CREATE TABLE "TipK" (
  "ID_TK"  integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  "NameTK" text NOT NULL CHECK (char_length("NameTK") <= 50)
);

CREATE TABLE "TipSS" (
  "ID_TSS"  integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  "NameTSS" text NOT NULL CHECK (char_length("NameTSS") <= 50)
);

CREATE TABLE "StrahovayaK" (
  "ID_SK"  integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  "NameSK" text NOT NULL CHECK (char_length("NameSK") <= 50)
);

CREATE TABLE "Model" (
  "ID_MOD"  integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  "NameMod" text NOT NULL CHECK (char_length("NameMod") <= 50),
  "GodMod"  text NOT NULL CHECK (char_length("GodMod") <= 4),
  "ID_TK"   integer NOT NULL REFERENCES "TipK" ("ID_TK")
);

CREATE TABLE "Marka" (
  "ID_M"   integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  "NameM"  text NOT NULL CHECK (char_length("NameM") <= 50),
  "ID_MOD" integer NOT NULL REFERENCES "Model" ("ID_MOD")
);

CREATE TABLE "Avtovladelec" (
  "ID_AV"   text PRIMARY KEY DEFAULT gen_random_uuid()::text CHECK (char_length("ID_AV") <= 50),
  "FIO"     text NOT NULL CHECK (char_length("FIO") <= 50),
  "Adres"   text NOT NULL CHECK (char_length("Adres") <= 50),
  "Telefon" text NOT NULL CHECK (char_length("Telefon") <= 50),
  "DataR"   date NOT NULL,
  "DataVU"  date NOT NULL,
  "KatVU"   text NOT NULL CHECK (char_length("KatVU") <= 5)
);

CREATE TABLE "Avtomobil" (
  "ID_AM"    text PRIMARY KEY DEFAULT gen_random_uuid()::text CHECK (char_length("ID_AM") <= 50),
  "God"      text NOT NULL CHECK (char_length("God") <= 4),
  "DataAM"   date NOT NULL,
  "Gosnomer" text NOT NULL CHECK (char_length("Gosnomer") <= 15),
  "ID_M"     integer NOT NULL REFERENCES "Marka" ("ID_M"),
  "ID_C"     integer NOT NULL REFERENCES "Cvet" ("ID_C"),
  "ID_AV"    text NOT NULL REFERENCES "Avtovladelec" ("ID_AV")
);

CREATE TABLE "Strahovka" (
  "ID_S"  text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  "ID_SK" integer NOT NULL REFERENCES "StrahovayaK" ("ID_SK"),
  "DataS" date NOT NULL,
  "ID_AM" text NOT NULL REFERENCES "Avtomobil" ("ID_AM")
);

CREATE TABLE "StrahovoyS" (
  "ID_SS"  text PRIMARY KEY DEFAULT gen_random_uuid()::text,
  "ID_TSS" integer NOT NULL REFERENCES "TipSS" ("ID_TSS"),
  "DataSS" date NOT NULL,
  "ID_S"   text NOT NULL REFERENCES "Strahovka" ("ID_S")
);

-- Every foreign key is indexed (deleting a parent must not scan the child),
-- and so is every list order, so the views stay fast on a million cars.
-- Lists are ordered byte-wise (COLLATE "C") to match the embedded database;
-- the order indexes use the same collation or they would not serve.
CREATE INDEX "Model_ID_TK"        ON "Model" ("ID_TK");
CREATE INDEX "Model_NameMod"      ON "Model" ("NameMod" COLLATE "C", "ID_MOD");
CREATE INDEX "Marka_ID_MOD"       ON "Marka" ("ID_MOD");
CREATE INDEX "Marka_NameM"        ON "Marka" ("NameM" COLLATE "C", "ID_M");
CREATE INDEX "Cvet_NameC"         ON "Cvet" ("NameC" COLLATE "C", "ID_C");
CREATE INDEX "TipK_NameTK"        ON "TipK" ("NameTK" COLLATE "C", "ID_TK");
CREATE INDEX "TipSS_NameTSS"      ON "TipSS" ("NameTSS" COLLATE "C", "ID_TSS");
CREATE INDEX "StrahovayaK_NameSK" ON "StrahovayaK" ("NameSK" COLLATE "C", "ID_SK");
CREATE INDEX "Avtovladelec_FIO"   ON "Avtovladelec" ("FIO" COLLATE "C", "ID_AV" COLLATE "C");
CREATE INDEX "Avtovladelec_DataR" ON "Avtovladelec" ("DataR", "FIO" COLLATE "C", "ID_AV" COLLATE "C");  -- Otchet2
CREATE INDEX "Avtomobil_Gosnomer" ON "Avtomobil" ("Gosnomer" COLLATE "C", "ID_AM" COLLATE "C");
CREATE INDEX "Avtomobil_ID_M"     ON "Avtomobil" ("ID_M");
CREATE INDEX "Avtomobil_ID_C"     ON "Avtomobil" ("ID_C");
CREATE INDEX "Avtomobil_ID_AV"    ON "Avtomobil" ("ID_AV");
CREATE INDEX "Strahovka_DataS"    ON "Strahovka" ("DataS", "ID_S" COLLATE "C");
CREATE INDEX "Strahovka_ID_SK"    ON "Strahovka" ("ID_SK");
CREATE INDEX "Strahovka_ID_AM"    ON "Strahovka" ("ID_AM");
CREATE INDEX "StrahovoyS_ID_TSS"  ON "StrahovoyS" ("ID_TSS");
CREATE INDEX "StrahovoyS_ID_S"    ON "StrahovoyS" ("ID_S");

-- Lists shown by the browse windows.

CREATE VIEW "VAvtomobil" AS
SELECT a."ID_AM", a."God", a."DataAM", a."Gosnomer",
       a."ID_M", m."NameM", a."ID_AV", v."FIO", a."ID_C", c."NameC"
  FROM "Avtomobil" a
  JOIN "Marka" m        ON m."ID_M" = a."ID_M"
  JOIN "Avtovladelec" v ON v."ID_AV" = a."ID_AV"
  JOIN "Cvet" c         ON c."ID_C" = a."ID_C"
 ORDER BY a."Gosnomer" COLLATE "C", a."ID_AM" COLLATE "C";

CREATE VIEW "VAvtovladelec" AS
SELECT "ID_AV", "FIO", "Adres", "Telefon", "DataR", "DataVU", "KatVU"
  FROM "Avtovladelec"
 ORDER BY "FIO" COLLATE "C", "ID_AV" COLLATE "C";

CREATE VIEW "VCvet" AS
SELECT "ID_C", "NameC" FROM "Cvet" ORDER BY "NameC" COLLATE "C", "ID_C";

CREATE VIEW "VMarka" AS
SELECT m."ID_M", m."NameM", m."ID_MOD", d."NameMod"
  FROM "Marka" m
  JOIN "Model" d ON d."ID_MOD" = m."ID_MOD"
 ORDER BY m."NameM" COLLATE "C", m."ID_M";

CREATE VIEW "VModel" AS
SELECT d."ID_MOD", d."NameMod", d."GodMod", d."ID_TK", t."NameTK"
  FROM "Model" d
  JOIN "TipK" t ON t."ID_TK" = d."ID_TK"
 ORDER BY d."NameMod" COLLATE "C", d."ID_MOD";

CREATE VIEW "VStrahovayaK" AS
SELECT "ID_SK", "NameSK" FROM "StrahovayaK" ORDER BY "NameSK" COLLATE "C", "ID_SK";

CREATE VIEW "VStrahovka" AS
SELECT s."ID_S", s."DataS", s."ID_SK", k."NameSK", s."ID_AM", a."Gosnomer"
  FROM "Strahovka" s
  JOIN "StrahovayaK" k ON k."ID_SK" = s."ID_SK"
  JOIN "Avtomobil" a   ON a."ID_AM" = s."ID_AM"
 ORDER BY s."DataS", s."ID_S" COLLATE "C";

CREATE VIEW "VTipK" AS
SELECT "ID_TK", "NameTK" FROM "TipK" ORDER BY "NameTK" COLLATE "C", "ID_TK";

CREATE VIEW "VTipSS" AS
SELECT "ID_TSS", "NameTSS" FROM "TipSS" ORDER BY "NameTSS" COLLATE "C", "ID_TSS";

-- Write procedures.
-- An exception aborts the call, so a refused call changes nothing.
-- Not found is SQLSTATE P0002, a missing key 22004, so the client may tell
-- them from constraint errors. A timestamp stored in a date column keeps
-- only its day.

CREATE PROCEDURE "Del_Avtomobil"(p_id_am text)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  DELETE FROM "Avtomobil" WHERE "ID_AM" = p_id_am;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
  END IF;
END $$;

CREATE PROCEDURE "Del_Avtovladelec"(p_id_av text)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  DELETE FROM "Avtovladelec" WHERE "ID_AV" = p_id_av;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
  END IF;
END $$;

CREATE PROCEDURE "Del_Cvet"(p_id_c integer)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  DELETE FROM "Cvet" WHERE "ID_C" = p_id_c;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
  END IF;
END $$;

CREATE PROCEDURE "Del_Marka"(p_id_m integer)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  DELETE FROM "Marka" WHERE "ID_M" = p_id_m;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
  END IF;
END $$;

CREATE PROCEDURE "Del_Model"(p_id_mod integer)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  DELETE FROM "Model" WHERE "ID_MOD" = p_id_mod;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
  END IF;
END $$;

CREATE PROCEDURE "Del_StrahovayaK"(p_id_sk integer)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  DELETE FROM "StrahovayaK" WHERE "ID_SK" = p_id_sk;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
  END IF;
END $$;

CREATE PROCEDURE "Del_Strahovka"(p_id_s text)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  DELETE FROM "Strahovka" WHERE "ID_S" = p_id_s;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
  END IF;
END $$;

CREATE PROCEDURE "Del_StrahovoyS"(p_id_ss text)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  DELETE FROM "StrahovoyS" WHERE "ID_SS" = p_id_ss;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
  END IF;
END $$;

CREATE PROCEDURE "Del_TipK"(p_id_tk integer)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  DELETE FROM "TipK" WHERE "ID_TK" = p_id_tk;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
  END IF;
END $$;

CREATE PROCEDURE "Del_TipSS"(p_id_tss integer)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  DELETE FROM "TipSS" WHERE "ID_TSS" = p_id_tss;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
  END IF;
END $$;

-- InsEdit_*: the empty key ('' or 0) inserts and lets the database make the
-- key; any other key changes that row.

CREATE PROCEDURE "InsEdit_Avtomobil"(p_id_am text, p_god text, p_dataam timestamp,
                                     p_gosnomer text, p_fk_m integer, p_fk_c integer,
                                     p_fk_av text)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  IF p_id_am IS NULL THEN
    RAISE EXCEPTION 'Ключ не задан' USING ERRCODE = 'null_value_not_allowed';
  ELSIF p_id_am = '' THEN
    INSERT INTO "Avtomobil" ("God", "DataAM", "Gosnomer", "ID_M", "ID_C", "ID_AV")
    VALUES (p_god, p_dataam, p_gosnomer, p_fk_m, p_fk_c, p_fk_av);
  ELSE
    UPDATE "Avtomobil"
       SET "God" = p_god, "DataAM" = p_dataam, "Gosnomer" = p_gosnomer,
           "ID_M" = p_fk_m, "ID_C" = p_fk_c, "ID_AV" = p_fk_av
     WHERE "ID_AM" = p_id_am;
    IF NOT FOUND THEN
      RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
    END IF;
  END IF;
END $$;

CREATE PROCEDURE "InsEdit_Avtovladelec"(p_id_av text, p_fio text, p_adres text,
                                        p_telefon text, p_datar timestamp,
                                        p_datavu timestamp, p_katvu text)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  IF p_id_av IS NULL THEN
    RAISE EXCEPTION 'Ключ не задан' USING ERRCODE = 'null_value_not_allowed';
  ELSIF p_id_av = '' THEN
    INSERT INTO "Avtovladelec" ("FIO", "Adres", "Telefon", "DataR", "DataVU", "KatVU")
    VALUES (p_fio, p_adres, p_telefon, p_datar, p_datavu, p_katvu);
  ELSE
    UPDATE "Avtovladelec"
       SET "FIO" = p_fio, "Adres" = p_adres, "Telefon" = p_telefon,
           "DataR" = p_datar, "DataVU" = p_datavu, "KatVU" = p_katvu
     WHERE "ID_AV" = p_id_av;
    IF NOT FOUND THEN
      RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
    END IF;
  END IF;
END $$;

CREATE PROCEDURE "InsEdit_Cvet"(p_id_c integer, p_namec text)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  IF p_id_c IS NULL THEN
    RAISE EXCEPTION 'Ключ не задан' USING ERRCODE = 'null_value_not_allowed';
  ELSIF p_id_c = 0 THEN
    INSERT INTO "Cvet" ("NameC") VALUES (p_namec);
  ELSE
    UPDATE "Cvet" SET "NameC" = p_namec WHERE "ID_C" = p_id_c;
    IF NOT FOUND THEN
      RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
    END IF;
  END IF;
END $$;

CREATE PROCEDURE "InsEdit_Marka"(p_id_m integer, p_namem text, p_fk_mod integer)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  IF p_id_m IS NULL THEN
    RAISE EXCEPTION 'Ключ не задан' USING ERRCODE = 'null_value_not_allowed';
  ELSIF p_id_m = 0 THEN
    INSERT INTO "Marka" ("NameM", "ID_MOD") VALUES (p_namem, p_fk_mod);
  ELSE
    UPDATE "Marka" SET "NameM" = p_namem, "ID_MOD" = p_fk_mod WHERE "ID_M" = p_id_m;
    IF NOT FOUND THEN
      RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
    END IF;
  END IF;
END $$;

CREATE PROCEDURE "InsEdit_Model"(p_id_mod integer, p_namemod text, p_godmod text,
                                 p_fk_tk integer)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  IF p_id_mod IS NULL THEN
    RAISE EXCEPTION 'Ключ не задан' USING ERRCODE = 'null_value_not_allowed';
  ELSIF p_id_mod = 0 THEN
    INSERT INTO "Model" ("NameMod", "GodMod", "ID_TK") VALUES (p_namemod, p_godmod, p_fk_tk);
  ELSE
    UPDATE "Model" SET "NameMod" = p_namemod, "GodMod" = p_godmod, "ID_TK" = p_fk_tk
     WHERE "ID_MOD" = p_id_mod;
    IF NOT FOUND THEN
      RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
    END IF;
  END IF;
END $$;

CREATE PROCEDURE "InsEdit_StrahovayaK"(p_id_sk integer, p_namesk text)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  IF p_id_sk IS NULL THEN
    RAISE EXCEPTION 'Ключ не задан' USING ERRCODE = 'null_value_not_allowed';
  ELSIF p_id_sk = 0 THEN
    INSERT INTO "StrahovayaK" ("NameSK") VALUES (p_namesk);
  ELSE
    UPDATE "StrahovayaK" SET "NameSK" = p_namesk WHERE "ID_SK" = p_id_sk;
    IF NOT FOUND THEN
      RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
    END IF;
  END IF;
END $$;

CREATE PROCEDURE "InsEdit_TipSS"(p_id_tss integer, p_nametss text)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  IF p_id_tss IS NULL THEN
    RAISE EXCEPTION 'Ключ не задан' USING ERRCODE = 'null_value_not_allowed';
  ELSIF p_id_tss = 0 THEN
    INSERT INTO "TipSS" ("NameTSS") VALUES (p_nametss);
  ELSE
    UPDATE "TipSS" SET "NameTSS" = p_nametss WHERE "ID_TSS" = p_id_tss;
    IF NOT FOUND THEN
      RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
    END IF;
  END IF;
END $$;

CREATE PROCEDURE "InsEdit_TipK"(p_id_tk integer, p_nametk text)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  IF p_id_tk IS NULL THEN
    RAISE EXCEPTION 'Ключ не задан' USING ERRCODE = 'null_value_not_allowed';
  ELSIF p_id_tk = 0 THEN
    INSERT INTO "TipK" ("NameTK") VALUES (p_nametk);
  ELSE
    UPDATE "TipK" SET "NameTK" = p_nametk WHERE "ID_TK" = p_id_tk;
    IF NOT FOUND THEN
      RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
    END IF;
  END IF;
END $$;

CREATE PROCEDURE "InsEdit_Strahovka"(p_id_s text, p_fk_sk integer, p_datas timestamp,
                                     p_fk_am text)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  IF p_id_s IS NULL THEN
    RAISE EXCEPTION 'Ключ не задан' USING ERRCODE = 'null_value_not_allowed';
  ELSIF p_id_s = '' THEN
    INSERT INTO "Strahovka" ("ID_SK", "DataS", "ID_AM") VALUES (p_fk_sk, p_datas, p_fk_am);
  ELSE
    UPDATE "Strahovka" SET "ID_SK" = p_fk_sk, "DataS" = p_datas, "ID_AM" = p_fk_am
     WHERE "ID_S" = p_id_s;
    IF NOT FOUND THEN
      RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
    END IF;
  END IF;
END $$;

CREATE PROCEDURE "InsEdit_StrahovoyS"(p_id_ss text, p_fk_tss integer, p_datass timestamp,
                                      p_fk_s text)
LANGUAGE plpgsql SET search_path FROM CURRENT AS $$
BEGIN
  IF p_id_ss IS NULL THEN
    RAISE EXCEPTION 'Ключ не задан' USING ERRCODE = 'null_value_not_allowed';
  ELSIF p_id_ss = '' THEN
    INSERT INTO "StrahovoyS" ("ID_TSS", "DataSS", "ID_S") VALUES (p_fk_tss, p_datass, p_fk_s);
  ELSE
    UPDATE "StrahovoyS" SET "ID_TSS" = p_fk_tss, "DataSS" = p_datass, "ID_S" = p_fk_s
     WHERE "ID_SS" = p_id_ss;
    IF NOT FOUND THEN
      RAISE EXCEPTION 'Запись не найдена' USING ERRCODE = 'no_data_found';
    END IF;
  END IF;
END $$;

-- Row-returning procedures. Plain SQL functions: only their parameters are
-- in scope, so the result column names cannot clash with table columns.

-- Policies of one car with its owner, make, colour and company.
CREATE FUNCTION "Otchet1"(p_param1 text)
RETURNS TABLE ("FIO" text, "NameM" text, "NameC" text, "God" text, "NameSK" text)
LANGUAGE plpgsql STABLE SET search_path FROM CURRENT AS $$
#variable_conflict use_column
BEGIN
  RETURN QUERY
  SELECT v."FIO", m."NameM", c."NameC", a."God", k."NameSK"
    FROM "Strahovka" s
    JOIN "Avtomobil" a    ON a."ID_AM" = s."ID_AM"
    JOIN "StrahovayaK" k  ON k."ID_SK" = s."ID_SK"
    JOIN "Avtovladelec" v ON v."ID_AV" = a."ID_AV"
    JOIN "Marka" m        ON m."ID_M" = a."ID_M"
    JOIN "Cvet" c         ON c."ID_C" = a."ID_C"
   WHERE s."ID_AM" = p_param1
   ORDER BY s."DataS", s."ID_S" COLLATE "C";
END
$$;

-- Cars of the owners registered between two days, both included; the cast to
-- date drops a time of day the caller may pass.
CREATE FUNCTION "Otchet2"(p_datab timestamp, p_datae timestamp)
RETURNS TABLE ("FIO" text, "NameM" text, "NameC" text, "God" text, "DataR" date)
LANGUAGE plpgsql STABLE SET search_path FROM CURRENT AS $$
#variable_conflict use_column
BEGIN
  RETURN QUERY
  SELECT v."FIO", m."NameM", c."NameC", a."God", v."DataR"
    FROM "Avtovladelec" v
    JOIN "Avtomobil" a ON a."ID_AV" = v."ID_AV"
    JOIN "Marka" m     ON m."ID_M" = a."ID_M"
    JOIN "Cvet" c      ON c."ID_C" = a."ID_C"
   WHERE v."DataR" BETWEEN p_datab::date AND p_datae::date
   ORDER BY v."DataR", v."FIO" COLLATE "C", v."ID_AV" COLLATE "C", a."ID_AM" COLLATE "C";
END
$$;

-- Insured events of one policy.
CREATE FUNCTION "StrahS"(p_fk_s text)
RETURNS TABLE ("ID_SS" text, "DataSS" date, "ID_TSS" integer, "NameTSS" text)
LANGUAGE plpgsql STABLE SET search_path FROM CURRENT AS $$
#variable_conflict use_column
BEGIN
  RETURN QUERY
  SELECT e."ID_SS", e."DataSS", e."ID_TSS", t."NameTSS"
    FROM "StrahovoyS" e
    JOIN "TipSS" t ON t."ID_TSS" = e."ID_TSS"
   WHERE e."ID_S" = p_fk_s
   ORDER BY e."DataSS", e."ID_SS" COLLATE "C";
END
$$;
