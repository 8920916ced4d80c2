// libpq, PostgreSQL's client library, loaded at first use: the build needs
// neither its headers nor the library.  The few functions the job service
// calls are declared here as libpq's C interface documents them.
#pragma once

namespace vrx::batch {

struct PqApi {
  void *(*connectdbParams)(const char *const *keywords, const char *const *values, int expand);
  int (*status)(const void *conn);  // 0: CONNECTION_OK
  char *(*errorMessage)(const void *conn);
  void (*finish)(void *conn);
  void *(*execParams)(void *conn, const char *command, int nparams, const unsigned *types,
                      const char *const *values, const int *lengths, const int *formats,
                      int result_format);
  int (*resultStatus)(const void *res);  // 1 command ok, 2 tuples ok
  char *(*resultErrorMessage)(const void *res);
  char *(*resultErrorField)(const void *res, int field);
  int (*ntuples)(const void *res);
  char *(*getvalue)(const void *res, int row, int col);
  int (*getlength)(const void *res, int row, int col);
  int (*getisnull)(const void *res, int row, int col);
  void (*clear)(void *res);
  int (*socket)(const void *conn);
  int (*consumeInput)(void *conn);
  void *(*notifies)(void *conn);
  void (*freemem)(void *ptr);
  int (*transactionStatus)(const void *conn);  // 0: idle
  void *(*setNoticeProcessor)(void *conn, void (*proc)(void *arg, const char *message), void *arg);
  int (*sendQueryParams)(void *conn, const char *command, int nparams, const unsigned *types,
                         const char *const *values, const int *lengths, const int *formats,
                         int result_format);
  int (*isBusy)(void *conn);
  void *(*getResult)(void *conn);
  void *(*getCancel)(void *conn);
  int (*cancel)(void *cancel, char *errbuf, int errbufsize);
  void (*freeCancel)(void *cancel);
};

inline constexpr int kPqConnectionOk = 0;
inline constexpr int kPqCommandOk = 1;
inline constexpr int kPqTuplesOk = 2;
inline constexpr int kPqDiagSqlstate = 'C';

// The loaded library: libpq.so.5, or the file the environment variable
// VELRIX_LIBPQ names.  JobError (VRX_ERROR_CLOUD) naming the library when
// it cannot be loaded or lacks a function.
const PqApi &pq();

}  // namespace vrx::batch
