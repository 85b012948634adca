-- avto: starter reference lists of a new embedded database.
-- Names only: the keys are made by the database on either backend.

INSERT INTO "Cvet" ("NameC") VALUES
  ('Белый'), ('Черный'), ('Серебристый'), ('Красный'), ('Синий');

INSERT INTO "TipK" ("NameTK") VALUES
  ('Седан'), ('Хэтчбек'), ('Универсал'), ('Внедорожник'), ('Минивэн');

INSERT INTO "TipSS" ("NameTSS") VALUES
  ('ДТП'), ('Угон'), ('Пожар'), ('Стихийное бедствие');
