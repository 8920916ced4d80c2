/*
 * velrix_c.h -- the C interface of the solver library libvelrix110.
 *
 * Shared by the extension module (the caller) and by the library (the
 * implementation).  Every function is callable with a null handle: it then
 * answers with an error code, a null pointer or a static text, never a crash.
 *
 * Conventions fixed here once for the whole interface:
 *   - Functions return int: 0 on success, otherwise one of the VRX_ERROR_*
 *     codes below.  Exceptions say so in their comment.
 *   - Texts going in are NUL-terminated UTF-8.  Texts coming back belong to
 *     the library, stay valid until the next call on the same handle, and are
 *     never freed by the caller (except where a comment says VRXfree).
 *   - Out-parameters come last, after all inputs.  Where a function takes
 *     both integer and double inputs, the integers come first.
 *   - A "name" argument that is null is an error (VRX_ERROR_NULL_ARGUMENT).
 *   - Logging: the library calls the registered log callback only on the
 *     thread that made the library call, except inside VRXoptimize, where
 *     solver threads may call it.
 */
#ifndef VELRIX_C_H
#define VELRIX_C_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(VRX_BUILDING_LIBRARY)
#define VRX_API __attribute__((visibility("default")))
#else
#define VRX_API
#endif

typedef struct _VRXenv VRXenv;
typedef struct _VRXmodel VRXmodel;

/* Log callback: receives one piece of log text (whole lines, each ending in
 * a newline) and the user data given at registration; returns 0. */
typedef int (*VRXlogcallback)(char *msg, void *userdata);

/* Library version of this build. */
#define VRX_VERSION_MAJOR 11
#define VRX_VERSION_MINOR 0
#define VRX_VERSION_TECHNICAL 3

/* Error codes (the values of the module's error namespace). */
#define VRX_ERROR_OUT_OF_MEMORY 10001
#define VRX_ERROR_NULL_ARGUMENT 10002
#define VRX_ERROR_INVALID_ARGUMENT 10003
#define VRX_ERROR_UNKNOWN_ATTRIBUTE 10004
#define VRX_ERROR_DATA_NOT_AVAILABLE 10005
#define VRX_ERROR_INDEX_OUT_OF_RANGE 10006
#define VRX_ERROR_UNKNOWN_PARAMETER 10007
#define VRX_ERROR_VALUE_OUT_OF_RANGE 10008
#define VRX_ERROR_CALLBACK 10011
#define VRX_ERROR_FILE_READ 10012
#define VRX_ERROR_FILE_WRITE 10013
#define VRX_ERROR_NUMERIC 10014
#define VRX_ERROR_IIS_NOT_INFEASIBLE 10015
#define VRX_ERROR_NOT_FOR_MIP 10016
#define VRX_ERROR_OPTIMIZATION_IN_PROGRESS 10017
#define VRX_ERROR_DUPLICATES 10018
#define VRX_ERROR_NODEFILE 10019
#define VRX_ERROR_Q_NOT_PSD 10020
#define VRX_ERROR_QCP_EQUALITY_CONSTRAINT 10021
#define VRX_ERROR_NETWORK 10022
#define VRX_ERROR_JOB_REJECTED 10023
#define VRX_ERROR_NOT_SUPPORTED 10024
#define VRX_ERROR_EXCEED_2B_NONZEROS 10025
#define VRX_ERROR_INVALID_PIECEWISE_OBJ 10026
#define VRX_ERROR_UPDATEMODE_CHANGE 10027
#define VRX_ERROR_CLOUD 10028
#define VRX_ERROR_MODEL_MODIFICATION 10029
#define VRX_ERROR_CSWORKER 10030
#define VRX_ERROR_TUNE_MODEL_TYPES 10031
#define VRX_ERROR_SECURITY 10032
#define VRX_ERROR_NOT_IN_MODEL 20001
#define VRX_ERROR_FAILED_TO_CREATE_MODEL 20002
#define VRX_ERROR_INTERNAL 20003

/* ---- errors, version, platform --------------------------------------- */

/* Last error text of an environment / a model.  Never null: a null or
 * unknown handle gives a static text. */
VRX_API const char *VRXgeterrormsg(VRXenv *env);
VRX_API const char *VRXgetmerrormsg(VRXmodel *model);

/* Writes the library's version numbers. Null pointers are skipped. */
VRX_API void VRXversion(int *majorP, int *minorP, int *technicalP);
/* A static text naming the platform of this build. */
VRX_API const char *VRXplatform(void);
/* 1 when running inside a container, else 0. */
VRX_API int VRXisContainer(void);

/* ---- environments ------------------------------------------------------ */

/* Creates an environment that is not started.  Stores the new environment,
 * or null, in *envP whatever the return code.  apitype is 0 for this module;
 * the version numbers must be those of this header.  The seven trailing
 * arguments configure remote solving (server, router, password, group,
 * priority, idle timeout, cloud access id): zero or null for a local
 * environment. */
VRX_API int VRXemptyenvadvinternal(VRXenv **envP, int apitype, int major,
                                   int minor, int technical,
                                   const char *server, const char *router,
                                   const char *password, const char *group,
                                   int priority, int idletimeout,
                                   const char *cloudaccessid);
VRX_API int VRXstartenv(VRXenv *env);
VRX_API void VRXfreeenv(VRXenv *env);
VRX_API int VRXsetlogcallbackfuncenv(VRXenv *env, VRXlogcallback cb,
                                     void *userdata);
/* Writes one message line to the environment's log. */
VRX_API void VRXmsg(VRXenv *env, const char *message);
/* Communication statistics of a remote environment (zeros when local). */
VRX_API int VRXgetcommstats(VRXenv *env, double *recvtimeP,
                            double *recvbytesP, double *recvmsgsP,
                            double *senttimeP, double *sentbytesP,
                            double *sentmsgsP);
VRX_API int VRXtunemodels(VRXenv *env, int nummodels, VRXmodel **models);
VRX_API VRXenv *VRXgettuneenv(VRXenv *env, int num);
VRX_API void VRXdiscardtuneenvs(VRXenv *env);

/* ---- parameters -------------------------------------------------------- */

/* The number of parameters; minus the error code for a null or unknown
 * environment. */
VRX_API int VRXgetnumparams(VRXenv *env);
VRX_API int VRXgetparamname(VRXenv *env, int i, char **paramnameP);
/* 1 int, 2 double, 3 string; -1 for an unknown name; minus the error code
 * for a null name or a null or unknown environment. */
VRX_API int VRXgetparamtype(VRXenv *env, const char *paramname);
VRX_API int VRXgetparamflags(VRXenv *env, const char *paramname,
                             int *flagsP);
VRX_API int VRXgetintparaminfo(VRXenv *env, const char *paramname,
                               int *valueP, int *minP, int *maxP, int *defP);
VRX_API int VRXgetdblparaminfo(VRXenv *env, const char *paramname,
                               double *valueP, double *minP, double *maxP,
                               double *defP);
/* valueP and defP, when not null, receive at most 512 bytes each. */
VRX_API int VRXgetstrparaminfo(VRXenv *env, const char *paramname,
                               char *valueP, char *defP);
/* Writes at most size bytes (NUL included) and the full length. */
VRX_API int VRXgetlongstrparam(VRXenv *env, const char *paramname,
                               char *value, int size, int *lengthP);
VRX_API int VRXsetintparam(VRXenv *env, const char *paramname, int value);
VRX_API int VRXsetdblparam(VRXenv *env, const char *paramname, double value);
VRX_API int VRXsetstrparam(VRXenv *env, const char *paramname,
                           const char *value);
VRX_API int VRXresetparams(VRXenv *env);
VRX_API int VRXreadparams(VRXenv *env, const char *filename);
VRX_API int VRXwriteparams(VRXenv *env, const char *filename);

/* ---- models ------------------------------------------------------------ */

VRX_API int VRXreadmodel(VRXenv *env, const char *filename,
                         VRXmodel **modelP);

#ifdef __cplusplus
}
#endif

#endif /* VELRIX_C_H */
