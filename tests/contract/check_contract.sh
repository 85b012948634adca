#!/usr/bin/env bash
# Developer check of the database contract (the scripts the build takes from
# src/data/contract/) on real databases, through the sqlite3 and psql
# command-line tools, calling the procedures the way the client does.
#
#   tests/contract/check_contract.sh          # both backends
#   tests/contract/check_contract.sh sqlite   # or: pg
#   tests/contract/check_contract.sh --test-server pg
#
# With --test-server (as the test command runs it) PostgreSQL is checked only
# on the server AVTO_TEST_PG names: without one the check is skipped (exit
# 77), or fails when CI=true.
#
# SQLite: a temporary file. PostgreSQL: a database of its own on the server
# that AVTO_TEST_PG names (a libpq connection string without dbname, as the
# test command sets it), dropped at the end; without one, a private cluster
# started in a temporary folder (PG_BIN, default /usr/lib/postgresql/15/bin;
# PG_PORT, default 5499) and stopped at the end. Run as root (the server then
# runs as "postgres") or as an ordinary user owning the cluster.
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
# The scripts as the program carries them: shipped, or written by the build.
SQL=${AVTO_CONTRACT_DIR:-$HERE/../../build-tests/src/data/contract}
[ -f "$SQL/sqlite.sql" ] || { echo "no contract scripts in $SQL: build first, or set AVTO_CONTRACT_DIR" >&2; exit 1; }
SEED=$HERE/../../src/data/contract/seed.sql
PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}
PG_PORT=${PG_PORT:-5499}
TEST_SERVER=
[ "${1:-}" = --test-server ] && { TEST_SERVER=1; shift; }
BACKENDS=${1:-all}
[ "$BACKENDS" = all ] && BACKENDS="sqlite pg"
export LC_ALL=C.UTF-8
SERVER=${AVTO_TEST_PG:-}
if [ -n "$TEST_SERVER" ] && [ -z "$SERVER" ] && [[ $BACKENDS == *pg* ]]; then
  [ "${CI:-}" = true ] && { echo 'CI=true but AVTO_TEST_PG names no PostgreSQL server' >&2; exit 1; }
  echo 'AVTO_TEST_PG names no PostgreSQL server: skipped'; exit 77
fi

WORK=$(mktemp -d /tmp/avto-contract.XXXXXX)
chmod 755 "$WORK"
PGH=$WORK/pg             # data folder, socket and log of the cluster
DB=$WORK/avto.db
PG_UP= PG_DB=
# The connection string of a database on the server in use.
pg_conn() {
  if [ -n "$SERVER" ]; then printf '%s dbname=%s' "$SERVER" "$1"
  else printf 'host=%s port=%s dbname=%s' "$PGH" "$PG_PORT" "$1"; fi
}
if [ "$(id -u)" = 0 ]; then
  as_pg() { runuser -u postgres -- "$@"; }
  PG_SUPER=postgres
else
  as_pg() { "$@"; }
  PG_SUPER=$(id -un)
fi
cleanup() {
  [ -n "$PG_DB" ] && psql -X -q -d "$(pg_conn postgres)" -c "DROP DATABASE IF EXISTS $PG_DB WITH (FORCE)" >/dev/null
  [ -n "$PG_UP" ] && as_pg "$PG_BIN/pg_ctl" -D "$PGH/data" -m fast -w stop >/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

FAILS=0 PASSES=0
fail() { FAILS=$((FAILS + 1)); printf 'FAIL [%s] %s\n' "$BE" "$1"; [ -n "${2:-}" ] && printf '%s\n' "$2" | sed 's/^/    /'; }
pass() { PASSES=$((PASSES + 1)); }
die() { printf '%s\n' "$*" >&2; exit 1; }

# ---------------------------------------------------------------- the contract
# Parameters of every procedure, in order (S text, I integer, D date-time).
declare -A SIG
while read -r p args; do [ -n "$p" ] && SIG[$p]=$args; done <<'EOF'
Del_Avtomobil        ID_AM:S
Del_Avtovladelec     ID_AV:S
Del_Cvet             ID_C:I
Del_Marka            ID_M:I
Del_Model            ID_MOD:I
Del_StrahovayaK      ID_SK:I
Del_Strahovka        ID_S:S
Del_StrahovoyS       ID_SS:S
Del_TipK             ID_TK:I
Del_TipSS            ID_TSS:I
InsEdit_Avtomobil    ID_AM:S God:S DataAM:D Gosnomer:S FK_M:I FK_C:I FK_AV:S
InsEdit_Avtovladelec ID_AV:S FIO:S Adres:S Telefon:S DataR:D DataVU:D KatVU:S
InsEdit_Cvet         ID_C:I NameC:S
InsEdit_Marka        ID_M:I NameM:S FK_MOD:I
InsEdit_Model        ID_MOD:I NameMod:S GodMod:S FK_TK:I
InsEdit_StrahovayaK  ID_SK:I NameSK:S
InsEdit_TipSS        ID_TSS:I NameTSS:S
InsEdit_TipK         ID_TK:I NameTK:S
InsEdit_Strahovka    ID_S:S FK_SK:I DataS:D FK_AM:S
InsEdit_StrahovoyS   ID_SS:S FK_TSS:I DataSS:D FK_S:S
Otchet1              Param1:S
Otchet2              DataB:D DataE:D
StrahS               FK_S:S
EOF
REPORTS=" Otchet1 Otchet2 StrahS "

# Result columns of the views and reports (i integer, t text, d date).
COLS=$(cat <<'EOF'
VAvtomobil    ID_AM:t God:t DataAM:d Gosnomer:t ID_M:i NameM:t ID_AV:t FIO:t ID_C:i NameC:t
VAvtovladelec ID_AV:t FIO:t Adres:t Telefon:t DataR:d DataVU:d KatVU:t
VCvet         ID_C:i NameC:t
VMarka        ID_M:i NameM:t ID_MOD:i NameMod:t
VModel        ID_MOD:i NameMod:t GodMod:t ID_TK:i NameTK:t
VStrahovayaK  ID_SK:i NameSK:t
VStrahovka    ID_S:t DataS:d ID_SK:i NameSK:t ID_AM:t Gosnomer:t
VTipK         ID_TK:i NameTK:t
VTipSS        ID_TSS:i NameTSS:t
Otchet1       FIO:t NameM:t NameC:t God:t NameSK:t
Otchet2       FIO:t NameM:t NameC:t God:t DataR:d
StrahS        ID_SS:t DataSS:d ID_TSS:i NameTSS:t
EOF
)

# Key and label column of each table: the cases name rows by their label.
declare -A KEY=(
  [Cvet]='ID_C NameC' [TipK]='ID_TK NameTK' [TipSS]='ID_TSS NameTSS'
  [StrahovayaK]='ID_SK NameSK' [Model]='ID_MOD NameMod' [Marka]='ID_M NameM'
  [Avtovladelec]='ID_AV FIO' [Avtomobil]='ID_AM Gosnomer'
  [Strahovka]='ID_S DataS' [StrahovoyS]='ID_SS DataSS')
TABLES="Cvet TipK TipSS StrahovayaK Model Marka Avtovladelec Avtomobil Strahovka StrahovoyS"
row() { set -- "$1" "$2" ${KEY[$1]}; printf '(SELECT "%s" FROM "%s" WHERE "%s" = '\''%s'\'')' "$3" "$1" "$4" "$2"; }

L50=$(printf 'Ж%.0s' $(seq 50))
UUID='[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}'

# ------------------------------------------------------------------ the cases
# kind | procedure | arguments...            (a call, in its own transaction)
# R    | report    | arguments... | rows     (a row-returning procedure)
# =    | portable SQL             | rows
# Kinds of call: ok must succeed; nf, nokey, fk, chk, null, err must be
# refused with that error and leave every table as it was. Rows are written
# column,column;row2...; a well-formed UUID v4 reads <uuid>.
# The seed gives colours 1-5, body types 1-5, event types ДТП=1 Угон=2
# Пожар=3 "Стихийное бедствие"=4.
declare -A ERRPAT=([nf]='Запись не найдена' [nokey]='Ключ не задан' [fk]='foreign key'
                   [chk]='check constraint' [null]='not[- ]null' [err]='.')
CASES=$(cat <<EOF
=     | SELECT "version" FROM avto_contract | 2
=     | SELECT "NameC" FROM "VCvet" | Белый;Красный;Серебристый;Синий;Черный
=     | SELECT "NameTK" FROM "VTipK" | Внедорожник;Минивэн;Седан;Универсал;Хэтчбек
=     | SELECT "ID_TSS", "NameTSS" FROM "VTipSS" | 1,ДТП;3,Пожар;4,Стихийное бедствие;2,Угон

# the empty key inserts with a new key; any other key changes or deletes
ok    | InsEdit_Cvet | 0 | 'Зеленый'
=     | SELECT "ID_C" FROM "Cvet" WHERE "NameC" = 'Зеленый' | 6
ok    | InsEdit_Cvet | $(row Cvet Зеленый) | 'Оранжевый'
=     | SELECT "ID_C", "NameC" FROM "VCvet" WHERE "ID_C" > 5 | 6,Оранжевый
ok    | Del_Cvet | $(row Cvet Оранжевый)
=     | SELECT count(*) FROM "Cvet" | 5
nf    | InsEdit_Cvet | 999999 | 'Новый'
nf    | Del_Cvet | 999999
nf    | Del_Cvet | NULL
nokey | InsEdit_Cvet | NULL | 'Новый'
null  | InsEdit_Cvet | 0 | NULL
chk   | InsEdit_Cvet | 0 | '${L50}Ж'
chk   | InsEdit_Cvet | $(row Cvet Белый) | '$L50 '

# sizes count characters; the empty text is a value
ok    | InsEdit_StrahovayaK | 0 | '$L50'
ok    | InsEdit_StrahovayaK | 0 | ''
=     | SELECT length("NameSK") FROM "VStrahovayaK" | 0;50
ok    | InsEdit_StrahovayaK | $(row StrahovayaK '') | 'Росгосстрах'
ok    | InsEdit_StrahovayaK | $(row StrahovayaK "$L50") | 'Ингосстрах'
ok    | InsEdit_StrahovayaK | 0 | 'Альфа'
=     | SELECT "NameSK" FROM "VStrahovayaK" | Альфа;Ингосстрах;Росгосстрах
ok    | Del_StrahovayaK | $(row StrahovayaK Альфа)
nf    | InsEdit_StrahovayaK | 999999 | 'Альфа'

# body types, models, makes; a row still referred to is not deleted
ok    | InsEdit_Model | 0 | 'A6' | '2019' | $(row TipK Седан)
ok    | InsEdit_Model | 0 | 'Q7' | '2015' | $(row TipK Внедорожник)
ok    | InsEdit_Model | $(row Model Q7) | 'Q7' | '2016' | $(row TipK Минивэн)
fk    | InsEdit_Model | 0 | 'Q8' | '2019' | 999999
chk   | InsEdit_Model | 0 | 'Q8' | '20190' | $(row TipK Седан)
null  | InsEdit_Model | 0 | 'Q8' | '2019' | NULL
=     | SELECT "NameMod", "GodMod", "NameTK" FROM "VModel" | A6,2019,Седан;Q7,2016,Минивэн
ok    | InsEdit_Marka | 0 | 'Ауди' | $(row Model Q7)
ok    | InsEdit_Marka | 0 | 'Audi' | $(row Model A6)
fk    | InsEdit_Marka | $(row Marka Audi) | 'Audi-2' | 999999
nf    | InsEdit_Marka | 999999 | 'Audi' | $(row Model A6)
=     | SELECT "NameM", "NameMod" FROM "VMarka" | Audi,A6;Ауди,Q7
fk    | Del_Model | $(row Model Q7)
ok    | Del_Marka | $(row Marka Ауди)
ok    | Del_Model | $(row Model Q7)
nf    | Del_Marka | 999999
nf    | Del_Model | NULL
fk    | Del_TipK | $(row TipK Седан)
ok    | Del_TipK | $(row TipK Минивэн)
ok    | InsEdit_TipK | $(row TipK Хэтчбек) | 'Купе'
nf    | InsEdit_TipK | 999999 | 'Купе'
nf    | Del_TipK | NULL
=     | SELECT "NameTK" FROM "VTipK" | Внедорожник;Купе;Седан;Универсал

# owners; a time of day is dropped from dates, an impossible day refused
ok    | InsEdit_Avtovladelec | '' | 'Иванов И.И.' | 'Москва' | '+7 495 000-00-01' | '1980-05-01' | '2000-01-01 10:20:30' | 'B'
ok    | InsEdit_Avtovladelec | '' | 'Петров П.П.' | 'Тула' | '' | '1990-12-31 23:59:59' | '2010-02-03' | 'BC'
ok    | InsEdit_Avtovladelec | '' | 'Сидоров С.С.' | 'Омск' | '' | '1985-01-01' | '2005-01-01' | 'A'
ok    | InsEdit_Avtovladelec | '' | 'Кузнецов К.К.' | 'Омск' | '' | '1985-01-01' | '2005-01-01' | 'A'
ok    | InsEdit_Avtovladelec | $(row Avtovladelec 'Кузнецов К.К.') | 'Кузнецов К.К.' | 'Пермь' | '555' | '1970-03-08' | '1990-04-04' | 'ABCDE'
chk   | InsEdit_Avtovladelec | '' | 'Смирнов' | '' | '' | '1985-01-01' | '2005-01-01' | 'ABCDEF'
null  | InsEdit_Avtovladelec | '' | 'Смирнов' | '' | '' | NULL | '2005-01-01' | 'A'
err   | InsEdit_Avtovladelec | '' | 'Смирнов' | '' | '' | '1985-02-30' | '2005-01-01' | 'A'
nf    | InsEdit_Avtovladelec | 'нет-такого' | 'Смирнов' | '' | '' | '1985-01-01' | '2005-01-01' | 'A'
nokey | InsEdit_Avtovladelec | NULL | 'Смирнов' | '' | '' | '1985-01-01' | '2005-01-01' | 'A'
=     | SELECT * FROM "VAvtovladelec" | <uuid>,Иванов И.И.,Москва,+7 495 000-00-01,1980-05-01,2000-01-01,B;<uuid>,Кузнецов К.К.,Пермь,555,1970-03-08,1990-04-04,ABCDE;<uuid>,Петров П.П.,Тула,,1990-12-31,2010-02-03,BC;<uuid>,Сидоров С.С.,Омск,,1985-01-01,2005-01-01,A
ok    | Del_Avtovladelec | $(row Avtovladelec 'Кузнецов К.К.')
nf    | Del_Avtovladelec | 'нет-такого'

# cars
ok    | InsEdit_Avtomobil | '' | '2020' | '2020-06-01' | 'А001АА77' | $(row Marka Audi) | $(row Cvet Белый) | $(row Avtovladelec 'Иванов И.И.')
ok    | InsEdit_Avtomobil | '' | '2020' | '2021-07-01 09:30:00' | 'В002ВВ77' | $(row Marka Audi) | $(row Cvet Белый) | $(row Avtovladelec 'Иванов И.И.')
ok    | InsEdit_Avtomobil | '' | '2018' | '2018-01-15' | 'Е003ЕЕ77' | $(row Marka Audi) | $(row Cvet Красный) | $(row Avtovladelec 'Петров П.П.')
ok    | InsEdit_Avtomobil | $(row Avtomobil Е003ЕЕ77) | '2019' | '2019-01-15' | 'Е003ЕЕ99' | $(row Marka Audi) | $(row Cvet Черный) | $(row Avtovladelec 'Петров П.П.')
ok    | InsEdit_Avtomobil | '' | '2022' | '2022-02-02' | 'AB1234' | $(row Marka Audi) | $(row Cvet Синий) | $(row Avtovladelec 'Сидоров С.С.')
fk    | InsEdit_Avtomobil | '' | '2020' | '2020-06-01' | 'К004КК77' | $(row Marka Audi) | $(row Cvet Белый) | 'нет-такого'
fk    | InsEdit_Avtomobil | $(row Avtomobil AB1234) | '2022' | '2022-02-02' | 'AB1234' | $(row Marka Audi) | 999999 | $(row Avtovladelec 'Сидоров С.С.')
nf    | InsEdit_Avtomobil | 'нет-такого' | '2020' | '2020-06-01' | 'К004КК77' | $(row Marka Audi) | $(row Cvet Белый) | $(row Avtovladelec 'Иванов И.И.')
nokey | InsEdit_Avtomobil | NULL | '2020' | '2020-06-01' | 'К004КК77' | $(row Marka Audi) | $(row Cvet Белый) | $(row Avtovladelec 'Иванов И.И.')
chk   | InsEdit_Avtomobil | '' | '2020' | '2020-06-01' | 'К004КК7777777777' | $(row Marka Audi) | $(row Cvet Белый) | $(row Avtovladelec 'Иванов И.И.')
null  | InsEdit_Avtomobil | '' | '2020' | NULL | 'К004КК77' | $(row Marka Audi) | $(row Cvet Белый) | $(row Avtovladelec 'Иванов И.И.')
=     | SELECT "Gosnomer", "God", "DataAM", "NameM", "FIO", "NameC" FROM "VAvtomobil" | AB1234,2022,2022-02-02,Audi,Сидоров С.С.,Синий;А001АА77,2020,2020-06-01,Audi,Иванов И.И.,Белый;В002ВВ77,2020,2021-07-01,Audi,Иванов И.И.,Белый;Е003ЕЕ99,2019,2019-01-15,Audi,Петров П.П.,Черный
fk    | Del_Avtovladelec | $(row Avtovladelec 'Иванов И.И.')
fk    | Del_Cvet | $(row Cvet Белый)
fk    | Del_Marka | $(row Marka Audi)
ok    | Del_Avtomobil | $(row Avtomobil AB1234)
nf    | Del_Avtomobil | 'нет-такого'

# policies and their insured events
ok    | InsEdit_Strahovka | '' | $(row StrahovayaK Росгосстрах) | '2021-03-01' | $(row Avtomobil А001АА77)
ok    | InsEdit_Strahovka | '' | $(row StrahovayaK Ингосстрах) | '2020-03-01 12:00:00' | $(row Avtomobil А001АА77)
ok    | InsEdit_Strahovka | '' | $(row StrahovayaK Ингосстрах) | '2018-02-01' | $(row Avtomobil Е003ЕЕ99)
ok    | InsEdit_Strahovka | $(row Strahovka 2018-02-01) | $(row StrahovayaK Ингосстрах) | '2019-02-01' | $(row Avtomobil Е003ЕЕ99)
fk    | InsEdit_Strahovka | '' | 999999 | '2021-01-01' | $(row Avtomobil А001АА77)
fk    | InsEdit_Strahovka | '' | $(row StrahovayaK Росгосстрах) | '2021-01-01' | 'нет-такого'
nf    | InsEdit_Strahovka | 'нет-такого' | $(row StrahovayaK Росгосстрах) | '2021-01-01' | $(row Avtomobil А001АА77)
=     | SELECT "DataS", "NameSK", "Gosnomer" FROM "VStrahovka" | 2019-02-01,Ингосстрах,Е003ЕЕ99;2020-03-01,Ингосстрах,А001АА77;2021-03-01,Росгосстрах,А001АА77
fk    | Del_StrahovayaK | $(row StrahovayaK Росгосстрах)
fk    | Del_Avtomobil | $(row Avtomobil А001АА77)
ok    | InsEdit_StrahovoyS | '' | $(row TipSS ДТП) | '2021-05-05' | $(row Strahovka 2021-03-01)
ok    | InsEdit_StrahovoyS | '' | $(row TipSS Угон) | '2021-04-04 18:00:00' | $(row Strahovka 2021-03-01)
ok    | InsEdit_StrahovoyS | '' | $(row TipSS Пожар) | '2019-06-01' | $(row Strahovka 2019-02-01)
ok    | InsEdit_StrahovoyS | $(row StrahovoyS 2019-06-01) | $(row TipSS 'Стихийное бедствие') | '2019-07-01' | $(row Strahovka 2019-02-01)
fk    | InsEdit_StrahovoyS | '' | 999999 | '2021-05-05' | $(row Strahovka 2021-03-01)
nf    | InsEdit_StrahovoyS | 'нет-такого' | $(row TipSS ДТП) | '2021-05-05' | $(row Strahovka 2021-03-01)
R     | StrahS | $(row Strahovka 2019-02-01) | <uuid>,2019-07-01,4,Стихийное бедствие
R     | StrahS | $(row Strahovka 2021-03-01) | <uuid>,2021-04-04,2,Угон;<uuid>,2021-05-05,1,ДТП
R     | StrahS | ''
fk    | Del_Strahovka | $(row Strahovka 2019-02-01)
fk    | Del_TipSS | $(row TipSS 'Стихийное бедствие')
ok    | Del_StrahovoyS | $(row StrahovoyS 2019-07-01)
ok    | Del_Strahovka | $(row Strahovka 2019-02-01)
ok    | Del_TipSS | $(row TipSS 'Стихийное бедствие')
ok    | InsEdit_TipSS | 0 | 'Вандализм'
ok    | InsEdit_TipSS | $(row TipSS Вандализм) | 'Град'
nf    | InsEdit_TipSS | 999999 | 'Град'
nf    | Del_StrahovoyS | 'нет-такого'
nf    | Del_Strahovka | NULL
nf    | Del_TipSS | 999999
=     | SELECT "NameTSS" FROM "VTipSS" | Град;ДТП;Пожар;Угон

# reports: Сидоров is born in range but has no car left
R     | Otchet1 | $(row Avtomobil А001АА77) | Иванов И.И.,Audi,Белый,2020,Ингосстрах;Иванов И.И.,Audi,Белый,2020,Росгосстрах
R     | Otchet1 | $(row Avtomobil Е003ЕЕ99)
R     | Otchet1 | NULL
R     | Otchet2 | '1980-05-01 12:00:00' | '1990-12-31' | Иванов И.И.,Audi,Белый,2020,1980-05-01;Иванов И.И.,Audi,Белый,2020,1980-05-01;Петров П.П.,Audi,Черный,2019,1990-12-31
R     | Otchet2 | '1980-05-02' | '1990-12-31 00:00:00' | Петров П.П.,Audi,Черный,2019,1990-12-31
R     | Otchet2 | '1980-05-01' | '1990-12-30'| Иванов И.И.,Audi,Белый,2020,1980-05-01;Иванов И.И.,Audi,Белый,2020,1980-05-01
R     | Otchet2 | NULL | '2000-01-01'
EOF
)

# ------------------------------------------------------------------ backends
# Each runs SQL from stdin: one session, errors reported on stderr and the
# session goes on, output as column,column lines.
run_sqlite() { sqlite3 -batch -list -noheader -separator , "$DB"; }
run_pg() { psql -X -q -A -t -F , -d "$(pg_conn "$PG_NAME")"; }
export PGOPTIONS='-c search_path=avto -c datestyle=ISO,YMD -c client_min_messages=warning'
export PGCLIENTENCODING=UTF8

setup_sqlite() {
  { echo 'BEGIN IMMEDIATE;'; cat "$SQL/sqlite.sql" "$SQL/sqlite-2.sql"; echo 'COMMIT;'
    echo 'BEGIN IMMEDIATE;'; cat "$SEED"; echo 'COMMIT;'; } | sqlite3 -bail "$DB" || die 'install failed'
  local got; got=$(echo 'PRAGMA application_id; PRAGMA user_version;' | run_sqlite | paste -sd' ')
  [ "$got" = '1096176719 2' ] || fail 'application_id, user_version' "$got"
}

PG_NAME=avto
setup_pg() {
  local q=(psql -X -q -v ON_ERROR_STOP=1)
  if [ -n "$SERVER" ]; then
    PG_NAME=avto_contract_$$_$RANDOM
  else
    mkdir -p "$PGH"
    [ "$(id -u)" = 0 ] && chown postgres "$PGH"
    as_pg "$PG_BIN/initdb" -D "$PGH/data" -A peer --username="$PG_SUPER" -E UTF8 --locale=C.UTF-8 \
      >"$WORK/initdb.log" 2>&1 || die "initdb failed: $(cat "$WORK/initdb.log")"
    as_pg "$PG_BIN/pg_ctl" -D "$PGH/data" -l "$PGH/log" -w \
      -o "-k $PGH -p $PG_PORT -c listen_addresses=''" start >/dev/null || die "server did not start: $(cat "$PGH/log")"
    PG_UP=1
    [ "$(id -u)" = 0 ] && as_pg "${q[@]}" -d "$(pg_conn postgres)" -c 'CREATE ROLE root SUPERUSER LOGIN'
  fi
  # A Russian ICU collation: the lists must still come out in byte order.
  "${q[@]}" -d "$(pg_conn postgres)" -c "CREATE DATABASE $PG_NAME TEMPLATE template0 ENCODING 'UTF8'
      LOCALE 'C.UTF-8' LOCALE_PROVIDER icu ICU_LOCALE 'ru-RU'" || die 'no database'
  PG_DB=$PG_NAME
  "${q[@]}" -d "$(pg_conn "$PG_NAME")" -c 'CREATE SCHEMA avto' || die 'no schema'
  # Like the client: the whole script in one transaction and one query string.
  local f out
  out=$("${q[@]}" -d "$(pg_conn "$PG_NAME")" -c "BEGIN; $(cat "$SQL/postgresql.sql" "$SQL/postgresql-2.sql") COMMIT;" 2>&1) \
    && [ -z "$out" ] || die "postgresql.sql: $out"
  out=$("${q[@]}" -d "$(pg_conn "$PG_NAME")" -c "BEGIN; $(cat "$SEED") COMMIT;" 2>&1) && [ -z "$out" ] || die "seed.sql: $out"
  out=$(echo "SELECT count(*) FROM pg_class WHERE relnamespace = 'public'::regnamespace" | run_pg)
  [ "$out" = 0 ] || fail 'objects made outside the current schema' "$out"
}

join() { local s; s=$(printf ', %s' "${@:2}"); printf '%s' "${s:2}"; }

# SQL of one call of procedure $1 with argument expressions $2..., for $BE:
# the client's INSERT INTO the procedure's view or CALL in named notation,
# each in its own transaction; a report bound by name.
call_sql() {
  local p=$1 k name ty; shift
  local -a sig=(${SIG[$p]}) a=("$@") cols=() fmts=() named=() binds=()
  for k in "${!sig[@]}"; do
    name=${sig[k]%:*}; ty=${sig[k]#*:}
    case $ty in S) ty=text;; I) ty=integer;; D) ty=timestamp;; esac
    cols+=("\"@$name\"")
    fmts+=("p_${name,,} => %L::$ty")
    named+=("p_${name,,} => (${a[k]})::$ty")
    binds+=("INSERT INTO temp.sqlite_parameters (key, value) VALUES ('@$name', ${a[k]});")
  done
  case $BE:$([[ $REPORTS == *" $p "* ]] && echo R) in
    sqlite:R) printf '.parameter init\n%s\n%s;\n' "$(printf '%s\n' "${binds[@]}")" "${BODY[$p]}";;
    pg:R)     printf 'SELECT * FROM "%s"(%s);\n' "$p" "$(join , "${named[@]}")";;
    sqlite:)  printf 'BEGIN IMMEDIATE;\nINSERT INTO "%s" (%s) VALUES (%s);\nCOMMIT;\n' \
                "$p" "$(join , "${cols[@]}")" "$(join , "${a[@]}")";;
    pg:)      printf 'BEGIN;\nSELECT format('\''CALL "%s"(%s)'\'', %s) \\gexec\nCOMMIT;\n' \
                "$p" "$(join , "${fmts[@]}")" "$(join , "${a[@]}")";;
  esac
}

# Runs SQL $1 between two snapshots of every table. Sets OUT (its rows,
# UUIDs masked), ERR (stderr) and SAME (the tables did not change).
FP=$(for t in $TABLES; do printf 'SELECT * FROM "%s" ORDER BY 1;\n' "$t"; done)
run_case() {
  local all pre=
  [ "$BE" = sqlite ] && pre='PRAGMA foreign_keys = ON;'
  all=$(printf '%s\n%s\nSELECT '\''--8<--'\'';\n%s\nSELECT '\''--8<--'\'';\n%s\n' \
          "$pre" "$FP" "$1" "$FP" | "run_$BE" 2>"$WORK/err")
  ERR=$(cat "$WORK/err")
  OUT=$(awk '/^--8<--$/ {n++; next} n == 1' <<<"$all" | sed -E "s/$UUID/<uuid>/g" | paste -sd';')
  SAME=
  [ "$(awk '/^--8<--$/ {n++; next} n == 0' <<<"$all")" = "$(awk '/^--8<--$/ {n++; next} n == 2' <<<"$all")" ] && SAME=1
}

trim() { local s=$1; s=${s#"${s%%[![:space:]]*}"}; printf '%s' "${s%"${s##*[![:space:]]}"}"; }

check_cases() {
  local line kind target n max k exp good
  local -a f sig
  while IFS= read -r line; do
    [[ $line =~ ^[[:space:]]*(#|$) ]] && continue
    IFS='|' read -ra f <<<"$line"
    for k in "${!f[@]}"; do f[k]=$(trim "${f[k]}"); done
    kind=${f[0]} target=${f[1]}
    if [ "$kind" = '=' ]; then
      run_case "$target;"
      [ -z "$ERR" ] && [ "$OUT" = "${f[2]-}" ] && pass || fail "$line" "got: $OUT $ERR"
      continue
    fi
    sig=(${SIG[$target]-}) n=${#sig[@]} max=$((${#sig[@]} + 2))
    [ "$kind" = R ] && max=$((max + 1))
    if [ -z "${SIG[$target]+x}" ] || [ ${#f[@]} -lt $((n + 2)) ] || [ ${#f[@]} -gt $max ] ||
       { [ "$kind" != ok ] && [ "$kind" != R ] && [ -z "${ERRPAT[$kind]+x}" ]; }; then
      fail "malformed case: $line"; continue
    fi
    run_case "$(call_sql "$target" "${f[@]:2:n}")"
    case $kind in
      R)  exp=${f[n + 2]-}; [ -z "$ERR" ] && [ "$OUT" = "$exp" ] && good=1 || good= ;;
      ok) [ -z "$ERR" ] && good=1 || good= ;;
      *)  grep -qiE "${ERRPAT[$kind]}" <<<"$ERR" && [ -n "$SAME" ] && good=1 || good= ;;
    esac
    if [ -n "$good" ]; then pass
    else fail "$line" "got: $OUT${ERR:+ | $ERR}$([ -z "$SAME" ] && [ "$kind" != ok ] && echo ' | tables changed')"
    fi
  done <<<"$CASES"
}

# Parameter names and result columns exactly as the client expects them.
check_shapes() {
  local p obj cols want got k sel date mode name
  local -a sig
  for p in "${!SIG[@]}"; do
    sig=(${SIG[$p]})
    if [ "$BE" = sqlite ] && [[ $REPORTS == *" $p "* ]]; then
      want=$(printf '@%s\n' "${sig[@]%:*}" | sort -u | paste -sd' ')
      got=$(grep -oE '@[A-Za-z0-9_]+' <<<"${BODY[$p]}" | sort -u | paste -sd' ')
    elif [ "$BE" = sqlite ]; then
      want=$(printf '@%s\n' "${sig[@]%:*}" | paste -sd' ')
      got=$(echo "SELECT group_concat(name, ' ') FROM pragma_table_info('$p');" | run_sqlite)
    else
      want= mode='IN '   # procedures show the mode of their arguments
      [[ $REPORTS == *" $p "* ]] && mode=
      for k in "${sig[@]}"; do
        name=${k%:*}; want+="${want:+, }${mode}p_${name,,} "
        case ${k#*:} in S) want+=text;; I) want+=integer;; D) want+='timestamp without time zone';; esac
      done
      want="$([[ $REPORTS == *" $p "* ]] && echo f || echo p) $want"
      got=$(echo "SELECT prokind::text || ' ' || pg_get_function_identity_arguments(oid) FROM pg_proc
                  WHERE proname = '$p' AND pronamespace = 'avto'::regnamespace;" | run_pg)
    fi
    [ "$got" = "$want" ] && pass || fail "parameters of $p" "want: $want
got:  $got"
  done
  [ "$BE" = sqlite ] && date=text || date=date
  while read -r obj cols; do
    want=$(sed -E "s/:i( |$)/:integer\1/g; s/:t( |$)/:text\1/g; s/:d( |$)/:$date\1/g" <<<"$cols")
    sel="SELECT * FROM \"$obj\""
    if [ "$BE" = sqlite ]; then
      [[ $REPORTS == *" $obj "* ]] && sel=$(sed -E 's/@[A-Za-z0-9_]+/NULL/g' <<<"${BODY[$obj]}")
      got=$(printf "CREATE TEMP VIEW chk AS %s;\nSELECT group_concat(name || ':' || lower(type), ' ') FROM pragma_table_info('chk');\n" "$sel" | run_sqlite)
    else
      [[ $REPORTS == *" $obj "* ]] && sel="SELECT * FROM \"$obj\"($(sig=(${SIG[$obj]}); printf 'NULL,%.0s' "${sig[@]}" | sed 's/,$//'))"
      got=$(printf "CREATE TEMP VIEW chk AS %s;\nSELECT string_agg(attname || ':' || format_type(atttypid, NULL), ' ' ORDER BY attnum) FROM pg_attribute WHERE attrelid = 'chk'::regclass AND attnum > 0;\n" "$sel" | run_pg)
    fi
    [ "$got" = "$want" ] && pass || fail "columns of $obj" "want: $want
got:  $got"
  done <<<"$COLS"
}

declare -A BODY
BE=setup
for BE in $BACKENDS; do
  case $BE in sqlite | pg) ;; *) die "usage: $0 [sqlite|pg]";; esac
  "setup_$BE"
  if [ "$BE" = sqlite ]; then
    for p in $REPORTS; do
      BODY[$p]=$(echo "SELECT body FROM avto_procedure WHERE name = '$p';" | run_sqlite)
    done
    got=$(echo "SELECT group_concat(name, ' ') FROM (SELECT name FROM avto_procedure ORDER BY name);" | run_sqlite)
    [ "$got" = 'Otchet1 Otchet2 StrahS' ] || fail 'rows of avto_procedure' "$got"
  fi
  check_shapes
  check_cases
done
echo "contract check: $PASSES passed, $FAILS failed"
[ "$FAILS" = 0 ]
