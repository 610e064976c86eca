// libpq is opened at the first connection instead of with the app: only a server that keeps its
// store on PostgreSQL needs it, and the app would otherwise load it and the libraries it brings
// (Kerberos, LDAP) at every start. The functions this layer calls are defined here under their
// own names, hidden inside whatever links this object, each forwarding to the library's own.
//
// A call into libpq that is not listed here fails the link: add it below.

#include <libpq-fe.h>

#include <QtGlobal>

#include "platform/os/shared_library.h"
#include "platform/postgres/postgres.h"

namespace {

qh::platform::SharedLibrary &pqLibrary() {
    // Kept for the process, so that a connection closed while statics are destroyed still works.
    static auto *const library = new qh::platform::SharedLibrary({"libpq.so.5"});
    return *library;
}

void *pqAddress(const char *name) {
    void *address = nullptr;
    // Connection checks libraryAvailable() before its first call, so this is a broken install.
    if (!pqLibrary().resolve(address, name)) qFatal("%s", qPrintable(pqLibrary().error()));
    return address;
}

} // namespace

namespace qh::platform::postgres {

bool libraryAvailable(QString *why) {
    void *probe = nullptr;
    if (pqLibrary().resolve(probe, "PQlibVersion")) return true;
    if (why) *why = pqLibrary().error();
    return false;
}

} // namespace qh::platform::postgres

#define QH_PQ(result, name, params, args)                                              \
    __attribute__((visibility("hidden"))) result name params {                         \
        static auto *const real = reinterpret_cast<decltype(&name)>(pqAddress(#name)); \
        return real args;                                                              \
    }

QH_PQ(ConnStatusType, PQstatus, (const PGconn *conn), (conn))
QH_PQ(char *, PQerrorMessage, (const PGconn *conn), (conn))
QH_PQ(void, PQfinish, (PGconn * conn), (conn))
QH_PQ(int, PQbackendPID, (const PGconn *conn), (conn))
QH_PQ(PGTransactionStatusType, PQtransactionStatus, (const PGconn *conn), (conn))
QH_PQ(int, PQsocket, (const PGconn *conn), (conn))
QH_PQ(PQnoticeProcessor, PQsetNoticeProcessor, (PGconn * conn, PQnoticeProcessor proc, void *arg), (conn, proc, arg))
QH_PQ(ExecStatusType, PQresultStatus, (const PGresult *res), (res))
QH_PQ(char *, PQresultErrorField, (const PGresult *res, int fieldcode), (res, fieldcode))
QH_PQ(char *, PQresultErrorMessage, (const PGresult *res), (res))
QH_PQ(void, PQclear, (PGresult * res), (res))
QH_PQ(int, PQntuples, (const PGresult *res), (res))
QH_PQ(int, PQnfields, (const PGresult *res), (res))
QH_PQ(int, PQfnumber, (const PGresult *res, const char *field_name), (res, field_name))
QH_PQ(char *, PQcmdTuples, (PGresult * res), (res))
QH_PQ(int, PQgetisnull, (const PGresult *res, int tup_num, int field_num), (res, tup_num, field_num))
QH_PQ(char *, PQgetvalue, (const PGresult *res, int tup_num, int field_num), (res, tup_num, field_num))
QH_PQ(int, PQgetlength, (const PGresult *res, int tup_num, int field_num), (res, tup_num, field_num))
QH_PQ(unsigned char *, PQunescapeBytea, (const unsigned char *strtext, size_t *retbuflen), (strtext, retbuflen))
QH_PQ(void, PQfreemem, (void *ptr), (ptr))
QH_PQ(char *, PQescapeIdentifier, (PGconn * conn, const char *str, size_t len), (conn, str, len))
QH_PQ(int, PQconsumeInput, (PGconn * conn), (conn))
QH_PQ(PGnotify *, PQnotifies, (PGconn * conn), (conn))
QH_PQ(PGconn *, PQconnectStartParams, (const char *const *keywords, const char *const *values, int expand_dbname),
      (keywords, values, expand_dbname))
QH_PQ(PostgresPollingStatusType, PQconnectPoll, (PGconn * conn), (conn))
QH_PQ(PQconninfoOption *, PQconninfoParse, (const char *conninfo, char **errmsg), (conninfo, errmsg))
QH_PQ(void, PQconninfoFree, (PQconninfoOption * connOptions), (connOptions))
QH_PQ(int, PQsetnonblocking, (PGconn * conn, int arg), (conn, arg))
QH_PQ(int, PQsendQuery, (PGconn * conn, const char *query), (conn, query))
QH_PQ(int, PQsendQueryParams,
      (PGconn * conn, const char *command, int nParams, const Oid *paramTypes, const char *const *paramValues,
       const int *paramLengths, const int *paramFormats, int resultFormat),
      (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats, resultFormat))
QH_PQ(int, PQsendPrepare,
      (PGconn * conn, const char *stmtName, const char *query, int nParams, const Oid *paramTypes),
      (conn, stmtName, query, nParams, paramTypes))
QH_PQ(int, PQsendQueryPrepared,
      (PGconn * conn, const char *stmtName, int nParams, const char *const *paramValues, const int *paramLengths,
       const int *paramFormats, int resultFormat),
      (conn, stmtName, nParams, paramValues, paramLengths, paramFormats, resultFormat))
QH_PQ(int, PQflush, (PGconn * conn), (conn))
QH_PQ(int, PQisBusy, (PGconn * conn), (conn))
QH_PQ(PGresult *, PQgetResult, (PGconn * conn), (conn))
QH_PQ(int, PQenterPipelineMode, (PGconn * conn), (conn))
QH_PQ(int, PQexitPipelineMode, (PGconn * conn), (conn))
QH_PQ(int, PQpipelineSync, (PGconn * conn), (conn))
