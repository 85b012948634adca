// The functions of libpq that the program calls, loaded with the first of
// them (lazylib.h): a start on a file does not load libpq at all.
#include "lazylib.h"

#include <libpq-fe.h>

namespace {
constexpr const char* libpq = "libpq.so.5";
}

// Each function that uses this gets its own static pointer, looked up at its first call and kept,
// so later calls cost one indirect call. If the lookup throws, the static stays unset and the next
// call tries again. That DbError comes out of the libpq function itself, so the first call made
// can throw.
#define PQ_CALL(name, ...) AVTO_LAZY_CALL(libpq, name, __VA_ARGS__)

extern "C" {

// The signatures repeat those of libpq-fe.h exactly, since the type of the real function is taken
// from the header's declaration. C linkage gives the definitions the names the callers link
// against. A further libpq function needs a definition here before the program can call it,
// because libpq itself is not linked.
PGconn* PQconnectStartParams(const char* const* keywords, const char* const* values, int expand_dbname)
{
    PQ_CALL(PQconnectStartParams, keywords, values, expand_dbname);
}
PostgresPollingStatusType PQconnectPoll(PGconn* conn) { PQ_CALL(PQconnectPoll, conn); }
// Returning the call's result is valid in a void function too, as the real function returns void;
// one macro therefore serves both kinds.
void PQfinish(PGconn* conn) { PQ_CALL(PQfinish, conn); }
ConnStatusType PQstatus(const PGconn* conn) { PQ_CALL(PQstatus, conn); }
PGTransactionStatusType PQtransactionStatus(const PGconn* conn) { PQ_CALL(PQtransactionStatus, conn); }
char* PQerrorMessage(const PGconn* conn) { PQ_CALL(PQerrorMessage, conn); }
char* PQuser(const PGconn* conn) { PQ_CALL(PQuser, conn); }
char* PQdb(const PGconn* conn) { PQ_CALL(PQdb, conn); }
char* PQhost(const PGconn* conn) { PQ_CALL(PQhost, conn); }
char* PQport(const PGconn* conn) { PQ_CALL(PQport, conn); }
int PQsocket(const PGconn* conn) { PQ_CALL(PQsocket, conn); }
int PQsetnonblocking(PGconn* conn, int arg) { PQ_CALL(PQsetnonblocking, conn, arg); }
int PQflush(PGconn* conn) { PQ_CALL(PQflush, conn); }
int PQconsumeInput(PGconn* conn) { PQ_CALL(PQconsumeInput, conn); }
int PQisBusy(PGconn* conn) { PQ_CALL(PQisBusy, conn); }
int PQsendQuery(PGconn* conn, const char* query) { PQ_CALL(PQsendQuery, conn, query); }
int PQsendQueryParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                      const char* const* paramValues, const int* paramLengths, const int* paramFormats,
                      int resultFormat)
{
    PQ_CALL(PQsendQueryParams, conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
            resultFormat);
}
int PQsetSingleRowMode(PGconn* conn) { PQ_CALL(PQsetSingleRowMode, conn); }
PGresult* PQgetResult(PGconn* conn) { PQ_CALL(PQgetResult, conn); }
PGnotify* PQnotifies(PGconn* conn) { PQ_CALL(PQnotifies, conn); }
PGcancel* PQgetCancel(PGconn* conn) { PQ_CALL(PQgetCancel, conn); }
void PQfreeCancel(PGcancel* cancel) { PQ_CALL(PQfreeCancel, cancel); }
int PQcancel(PGcancel* cancel, char* errbuf, int errbufsize) { PQ_CALL(PQcancel, cancel, errbuf, errbufsize); }

ExecStatusType PQresultStatus(const PGresult* res) { PQ_CALL(PQresultStatus, res); }
char* PQresultErrorMessage(const PGresult* res) { PQ_CALL(PQresultErrorMessage, res); }
char* PQresultErrorField(const PGresult* res, int fieldcode) { PQ_CALL(PQresultErrorField, res, fieldcode); }
char* PQcmdStatus(PGresult* res) { PQ_CALL(PQcmdStatus, res); }
int PQntuples(const PGresult* res) { PQ_CALL(PQntuples, res); }
int PQnfields(const PGresult* res) { PQ_CALL(PQnfields, res); }
Oid PQftype(const PGresult* res, int field_num) { PQ_CALL(PQftype, res, field_num); }
char* PQfname(const PGresult* res, int field_num) { PQ_CALL(PQfname, res, field_num); }
// Pointers pass through uncopied: the cell's bytes belong to the result and are gone after
// PQclear, so a caller that keeps them must copy them first.
char* PQgetvalue(const PGresult* res, int tup_num, int field_num) { PQ_CALL(PQgetvalue, res, tup_num, field_num); }
int PQgetlength(const PGresult* res, int tup_num, int field_num) { PQ_CALL(PQgetlength, res, tup_num, field_num); }
int PQgetisnull(const PGresult* res, int tup_num, int field_num) { PQ_CALL(PQgetisnull, res, tup_num, field_num); }
void PQclear(PGresult* res) { PQ_CALL(PQclear, res); }

PQconninfoOption* PQconninfoParse(const char* conninfo, char** errmsg) { PQ_CALL(PQconninfoParse, conninfo, errmsg); }
void PQconninfoFree(PQconninfoOption* connOptions) { PQ_CALL(PQconninfoFree, connOptions); }
// Memory that libpq allocated, such as the error text of PQconninfoParse, goes back through
// libpq's own function rather than the program's free.
void PQfreemem(void* ptr) { PQ_CALL(PQfreemem, ptr); }

} // extern "C"
