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
 *   - No C++ exception leaves a function: running out of memory answers
 *     VRX_ERROR_OUT_OF_MEMORY with nothing changed, any other internal
 *     failure VRX_ERROR_INTERNAL with a text.
 *
 * Threading contract:
 *   - Every callback the library makes (the log callback) runs on the thread
 *     that called the library function.  Work on other threads (concurrent
 *     solves, solver worker threads) hands its log lines to the calling
 *     thread, which delivers them while it waits; so a caller that keeps a
 *     lock its callback needs (such as an interpreter lock) cannot deadlock.
 *   - One model, one solve: while a model solves (VRXoptimize, VRXtunemodel,
 *     VRXtunemodels), every call that would change, update, copy, free or
 *     solve that model again -- from any thread, a callback included -- fails
 *     with VRX_ERROR_OPTIMIZATION_IN_PROGRESS and a text.  Reads and
 *     VRXterminate are served; a read sees the result of a solve whole or
 *     not at all.
 *   - Different models and environments may be used from different threads
 *     at once.  Calls on one environment from several threads are safe for
 *     parameters and the log; the texts returned stay the caller's concern.
 *   - Handles: a null, freed or foreign handle is refused, never
 *     dereferenced.  Freed handles are never reused: no later handle has the
 *     address of a freed one (a freed handle's memory is released; it keeps
 *     only its address range reserved for the life of the process).  A call
 *     racing with VRXfreemodel on the same model either runs before the free
 *     or is refused.
 */
#ifndef VELRIX_C_H
#define VELRIX_C_H

#include <stddef.h>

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
typedef struct _VRXbatch VRXbatch;

/* Log callback: receives one piece of log text (whole lines, each ending in
 * a newline) and the user data given at registration; returns 0. */
typedef int (*VRXlogcallback)(char *msg, void *userdata);

/* Optimization callback: called during VRXoptimize and VRXcomputeIIS with
 * the model, the event's callback data (valid only during this call), the
 * where code and the user data given at registration; its result is
 * ignored. */
typedef int (*VRXcallback)(VRXmodel *model, void *cbdata, int where, void *usrdata);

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
/* Tuning environment num (0 to 31), made on first request; null past 31. */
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

/* VRXreadmodel: see "model files, derived models" below. */

/* ---- the model store ------------------------------------------------------
 *
 * Handles: a null model gives VRX_ERROR_NULL_ARGUMENT, a freed or foreign
 * pointer VRX_ERROR_INVALID_ARGUMENT (neither is dereferenced).  Any other
 * failure leaves the model unchanged and sets its error text
 * (VRXgetmerrormsg).
 *
 * Update cycle: counts, attribute values, rows, columns and every other read
 * describe the model at the last VRXupdatemodel.  Elements added since then
 * are numbered on at once: position NumVars+k names the k-th variable added
 * in this cycle (likewise for every other kind), usable right away in rows,
 * columns, attribute writes, deletions and general constraints.  Value
 * changes (attribute writes, VRXchgcoeffs, objectives) are checked when made
 * and take effect at the update.  Deletions name elements in the numbering
 * in force until the update and do not shift one another.  VRXupdatemodel
 * applies, in this order: the additions (in the order made) and value
 * changes (in call order); one slack column per range row that gets one
 * (see VRXaddrangeconstr), after all of the cycle's new variables, in the
 * order of the range rows; the deletions; then it renumbers every kind from
 * 0 without gaps, keeping the order.  Deleting a variable deletes no other
 * element: rows, SOS sets, quadratic rows and the quadratic objective drop
 * its terms; a general constraint keeps its place and its operands drop
 * out, but once a key variable (resultant, indicator, x or y variable) is
 * deleted its VRXgetgenconstr* read fails with VRX_ERROR_NOT_IN_MODEL.
 *
 * Values: bounds and right-hand sides at or beyond 1e100, and IEEE
 * infinities, mean infinite and are stored as +-1e100.  NaN in a bound,
 * coefficient, right-hand side or objective term is refused with
 * VRX_ERROR_INVALID_ARGUMENT.  Variable types are 'C', 'B', 'I', 'S', 'N';
 * senses '<', '>', '='.  A null name is the empty name.
 *
 * Zeros: rows, quadratic terms and objectives never store a zero
 * coefficient.  The adders sum repeated indices of one element (and, in
 * quadratic terms, (i,j) with (j,i)) into the first occurrence and drop the
 * sums that are zero; VRXchgcoeffs with 0.0 removes the term.  VRXclean2 and
 * VRXclean3 do the same in place.  General constraints and SOS sets are kept
 * exactly as given.
 *
 * Texts returned (names, string attributes) stay valid until the next call on
 * the same model.  Two-pass reads: a call with null arrays reports the counts;
 * a second call with arrays of those sizes fills them.  Both passes describe
 * the same (last updated) model, so the second never writes more than the
 * first reported unless VRXupdatemodel ran in between.
 */

/* Life cycle.  A model keeps an independent copy of env (VRXgetenv), so it
 * may outlive env.  numvars initial variables (arrays may be null: objective
 * 0, bounds [0, infinity], type 'C', no name) are in place at once.  *modelP
 * is null on failure; env's error text explains it. */
VRX_API int VRXnewmodel(VRXenv *env, VRXmodel **modelP, const char *Pname,
                        int numvars, double *obj, double *lb, double *ub,
                        char *vtype, char **varnames);
/* Frees the model: refused with VRX_ERROR_OPTIMIZATION_IN_PROGRESS while it
 * solves. */
VRX_API int VRXfreemodel(VRXmodel *model);
/* A deep copy (queued changes included) with a copy of targetenv, or, when
 * targetenv is null, of the model's own environment. */
VRX_API int VRXcopymodeltoenv(VRXmodel *model, VRXenv *targetenv,
                              VRXmodel **copyP);
/* The model's own environment (null for an unknown model); freed with the
 * model, never by the caller. */
VRX_API VRXenv *VRXgetenv(VRXmodel *model);
/* The log callback of the model's environment. */
VRX_API int VRXsetlogcallbackfunc(VRXmodel *model, VRXlogcallback cb,
                                  void *userdata);
/* While the model solves (in a callback, say), an update with nothing queued
 * returns 0 and changes nothing; one with queued work is refused with
 * VRX_ERROR_OPTIMIZATION_IN_PROGRESS. */
VRX_API int VRXupdatemodel(VRXmodel *model);

/* Attribute table.  Value types: 0 char, 1 int, 2 double, 3 string.  Object
 * types: 0 model, 1 variable, 2 linear constraint, 3 SOS, 4 quadratic
 * constraint, 5 general constraint, 6 batch job (not readable through a
 * model).  Names match without regard to case.  ObjN* attributes address the
 * objective chosen by the parameter ObjNumber (objective 0 is the model's
 * objective: ObjN is Obj, ObjNCon is ObjCon), ScenN* ones the scenario chosen
 * by ScenarioNumber.  NumObj goes up to 1024 and NumScenarios up to 100000
 * (VRX_ERROR_VALUE_OUT_OF_RANGE above).  These three functions accept a null
 * model (the table is the same for all models). */
VRX_API int VRXgetnumattributes(VRXmodel *model); /* a count */
VRX_API int VRXgetattrname(VRXmodel *model, int i, char **attrnameP);
/* Each out-pointer may be null. */
VRX_API int VRXgetattrinfo(VRXmodel *model, const char *attrname,
                           int *datatypeP, int *attrtypeP, int *settableP);
/* 1 when the attribute can be read now, else 0 (also for unknown names). */
VRX_API int VRXisattravailable(VRXmodel *model, const char *attrname);
VRX_API int VRXprefetchattr(VRXmodel *model, const char *attrname);

/* Attribute values.  Model attributes through the scalar calls, element
 * attributes through the element and list calls; the wrong form, the wrong
 * value type, an unknown name (VRX_ERROR_UNKNOWN_ATTRIBUTE) or an index
 * outside the elements of the attribute's kind (VRX_ERROR_INDEX_OUT_OF_RANGE;
 * reads: at the last update, writes: in force) fail.  Lists may have length
 * 0; every index is checked before anything is read or queued.  Results of a
 * solve read before one exist fail with VRX_ERROR_DATA_NOT_AVAILABLE. */
VRX_API int VRXgetintattr(VRXmodel *model, const char *attrname, int *valueP);
VRX_API int VRXgetdblattr(VRXmodel *model, const char *attrname,
                          double *valueP);
VRX_API int VRXgetstrattr(VRXmodel *model, const char *attrname,
                          char **valueP);
VRX_API int VRXsetintattr(VRXmodel *model, const char *attrname, int value);
VRX_API int VRXsetdblattr(VRXmodel *model, const char *attrname,
                          double value);
VRX_API int VRXsetstrattr(VRXmodel *model, const char *attrname,
                          const char *value);
VRX_API int VRXgetcharattrelement(VRXmodel *model, const char *attrname,
                                  int element, char *valueP);
VRX_API int VRXgetintattrelement(VRXmodel *model, const char *attrname,
                                 int element, int *valueP);
VRX_API int VRXgetdblattrelement(VRXmodel *model, const char *attrname,
                                 int element, double *valueP);
VRX_API int VRXgetstrattrelement(VRXmodel *model, const char *attrname,
                                 int element, char **valueP);
VRX_API int VRXsetcharattrelement(VRXmodel *model, const char *attrname,
                                  int element, char value);
VRX_API int VRXsetintattrelement(VRXmodel *model, const char *attrname,
                                 int element, int value);
VRX_API int VRXsetdblattrelement(VRXmodel *model, const char *attrname,
                                 int element, double value);
VRX_API int VRXsetstrattrelement(VRXmodel *model, const char *attrname,
                                 int element, const char *value);
VRX_API int VRXgetcharattrlist(VRXmodel *model, const char *attrname, int len,
                               int *ind, char *values);
VRX_API int VRXgetintattrlist(VRXmodel *model, const char *attrname, int len,
                              int *ind, int *values);
VRX_API int VRXgetdblattrlist(VRXmodel *model, const char *attrname, int len,
                              int *ind, double *values);
VRX_API int VRXgetstrattrlist(VRXmodel *model, const char *attrname, int len,
                              int *ind, char **values);
VRX_API int VRXsetcharattrlist(VRXmodel *model, const char *attrname, int len,
                               int *ind, char *values);
VRX_API int VRXsetintattrlist(VRXmodel *model, const char *attrname, int len,
                              int *ind, int *values);
VRX_API int VRXsetdblattrlist(VRXmodel *model, const char *attrname, int len,
                              int *ind, double *values);
VRX_API int VRXsetstrattrlist(VRXmodel *model, const char *attrname, int len,
                              int *ind, char **values);

/* Variables.  vind/vval: coefficients of the new column in existing rows
 * (counted in force).  VRXaddvars: column j's entries are vbeg[j] up to
 * vbeg[j+1] (numnz for the last); any array may be null. */
VRX_API int VRXaddvar(VRXmodel *model, int numnz, int *vind, double *vval,
                      double obj, double lb, double ub, char vtype,
                      const char *varname);
VRX_API int VRXaddvars(VRXmodel *model, int numvars, int numnz, int *vbeg,
                       int *vind, double *vval, double *obj, double *lb,
                       double *ub, char *vtype, char **varnames);
VRX_API int VRXdelvars(VRXmodel *model, int numdel, int *ind);

/* Linear rows. */
VRX_API int VRXaddconstr(VRXmodel *model, int numnz, int *cind, double *cval,
                         char sense, double rhs, const char *constrname);
/* lower <= row <= upper.  Sides at or beyond -9.999e24 / 9.999e24 count as
 * unbounded (so a side of +-1e25 shifted by a constant of up to 1e21 still
 * does).  With exactly one side unbounded the row is a plain '<' (upper)
 * or '>' (lower) row.  Otherwise, when the parameter UpdateMode is 1, the
 * next update adds a slack column s in [lower, upper] (named "Rg" and the
 * row name) and the row becomes row - s = 0; under any other UpdateMode the
 * row stays two-sided and reads as sense '<' with RHS upper (a Sense write
 * makes it one-sided).  UpdateMode is read once per update cycle and that
 * value holds until the update: by the first VRXaddvar, VRXaddvars,
 * VRXaddconstr or VRXaddrangeconstr that succeeds, or before that by a
 * VRXaddrangeconstr whose sides are both bounded or both unbounded, which
 * reads it before any check (so also when it then fails). */
VRX_API int VRXaddrangeconstr(VRXmodel *model, int numnz, int *cind,
                              double *cval, double lower, double upper,
                              const char *constrname);
VRX_API int VRXdelconstrs(VRXmodel *model, int numdel, int *ind);
/* Sets coefficient (cind[k], vind[k]) to val[k]; 0.0 removes it. */
VRX_API int VRXchgcoeffs(VRXmodel *model, int cnt, int *cind, int *vind,
                         double *val);
VRX_API int VRXgetcoeff(VRXmodel *model, int constr, int var, double *valP);
/* Rows start..start+len-1 in compressed-row form (cbeg: offset of each row). */
VRX_API int VRXgetconstrs(VRXmodel *model, int *numnzP, int *cbeg, int *cind,
                          double *cval, int start, int len);
VRX_API int VRXXgetconstrs(VRXmodel *model, size_t *numnzP, size_t *cbeg,
                           int *cind, double *cval, int start, int len);
/* Columns start..start+len-1 in compressed-column form. */
VRX_API int VRXXgetvars(VRXmodel *model, size_t *numnzP, size_t *vbeg,
                        int *vind, double *vval, int start, int len);
/* Position of the first element with that name, or -1 in *indexP. */
VRX_API int VRXgetvarbyname(VRXmodel *model, const char *name, int *indexP);
VRX_API int VRXgetconstrbyname(VRXmodel *model, const char *name,
                               int *indexP);
/* In place: repeated indices merged into the first occurrence (sums), zero
 * sums dropped, *lenP updated.  VRXclean3 treats (i,j) and (j,i) as one. */
VRX_API int VRXclean2(int *lenP, int *ind, double *val);
VRX_API int VRXclean3(int *lenP, int *ind0, int *ind1, double *val);

/* SOS constraints (types 1 and 2); set k's members are beg[k] up to
 * beg[k+1] (nummembers for the last). */
VRX_API int VRXaddsos(VRXmodel *model, int numsos, int nummembers, int *types,
                      int *beg, int *ind, double *weight);
VRX_API int VRXdelsos(VRXmodel *model, int numdel, int *ind);
VRX_API int VRXgetsos(VRXmodel *model, int *nummembersP, int *sostype,
                      int *beg, int *ind, double *weight, int start, int len);

/* Quadratic constraints. */
VRX_API int VRXaddqconstr(VRXmodel *model, int numlnz, int *lind, double *lval,
                          int numqnz, int *qrow, int *qcol, double *qval,
                          char sense, double rhs, const char *QCname);
VRX_API int VRXdelqconstrs(VRXmodel *model, int numdel, int *ind);
VRX_API int VRXgetqconstr(VRXmodel *model, int qconstr, int *numlnzP,
                          int *lind, double *lval, int *numqnzP, int *qrow,
                          int *qcol, double *qval);

/* Objectives.  sense: 0 keeps ModelSense, 1 minimise, -1 maximise.  The
 * linear terms replace every objective coefficient (variables not listed
 * get 0), the quadratic terms the quadratic objective. */
VRX_API int VRXsetobjective(VRXmodel *model, int sense, int lnz, int *lind,
                            double *lval, int qnz, int *qrow, int *qcol,
                            double *qval, double constant);
/* Objective index (0 is the model's objective; a higher index raises
 * NumObj as needed). */
VRX_API int VRXsetobjectiven(VRXmodel *model, int index, int priority,
                             const char *name, int lnz, int *lind, double *lval,
                             double weight, double abstol, double reltol,
                             double constant);
/* The quadratic objective terms (NumQNZs of them); arrays may be null. */
VRX_API int VRXgetq(VRXmodel *model, int *numqnzP, int *qrow, int *qcol,
                    double *qval);
/* At least two points, x not decreasing (VRX_ERROR_INVALID_PIECEWISE_OBJ). */
VRX_API int VRXsetpwlobj(VRXmodel *model, int var, int npoints, double *x,
                         double *y);
/* *npointsP is 0 for a variable without one. */
VRX_API int VRXgetpwlobj(VRXmodel *model, int var, int *npointsP, double *x,
                         double *y);

/* General constraints, kept exactly as given (GenConstrType values: 0 MAX,
 * 1 MIN, 2 ABS, 3 AND, 4 OR, 5 NORM, 6 INDICATOR, 7 PWL, 8 POLY, 9 EXP,
 * 10 EXPA, 11 LOG, 12 LOGA, 13 POW, 14 SIN, 15 COS, 16 TAN, 17 LOGISTIC).
 * NORM's which is 0, 1, 2 or >= 1e100 (infinity norm); an indicator value is
 * 0 or 1; PWL needs two or more points with x not decreasing; EXPA and LOGA
 * need a base > 0 (LOGA not 1).  options: blank- or comma-separated
 * key=value pairs setting FuncPieces, FuncPieceError, FuncPieceLength,
 * FuncPieceRatio, FuncNonlinear (any case); null or "" for none. */
VRX_API int VRXaddgenconstrMax(VRXmodel *model, const char *name, int resvar,
                               int nvars, const int *vars, double constant);
VRX_API int VRXaddgenconstrMin(VRXmodel *model, const char *name, int resvar,
                               int nvars, const int *vars, double constant);
VRX_API int VRXaddgenconstrAbs(VRXmodel *model, const char *name, int resvar,
                               int argvar);
VRX_API int VRXaddgenconstrAnd(VRXmodel *model, const char *name, int resvar,
                               int nvars, const int *vars);
VRX_API int VRXaddgenconstrOr(VRXmodel *model, const char *name, int resvar,
                              int nvars, const int *vars);
VRX_API int VRXaddgenconstrNorm(VRXmodel *model, const char *name, int resvar,
                                int nvars, const int *vars, double which);
VRX_API int VRXaddgenconstrIndicator(VRXmodel *model, const char *name,
                                     int binvar, int binval, int nvars,
                                     const int *ind, const double *val,
                                     char sense, double rhs);
VRX_API int VRXaddgenconstrPWL(VRXmodel *model, const char *name, int xvar,
                               int yvar, int npts, const double *xpts,
                               const double *ypts);
VRX_API int VRXaddgenconstrPoly(VRXmodel *model, const char *name, int xvar,
                                int yvar, int plen, const double *p,
                                const char *options);
VRX_API int VRXaddgenconstrExp(VRXmodel *model, const char *name, int xvar,
                               int yvar, const char *options);
VRX_API int VRXaddgenconstrExpA(VRXmodel *model, const char *name, int xvar,
                                int yvar, const char *options, double a);
VRX_API int VRXaddgenconstrLog(VRXmodel *model, const char *name, int xvar,
                               int yvar, const char *options);
VRX_API int VRXaddgenconstrLogA(VRXmodel *model, const char *name, int xvar,
                                int yvar, const char *options, double a);
VRX_API int VRXaddgenconstrPow(VRXmodel *model, const char *name, int xvar,
                               int yvar, const char *options, double a);
VRX_API int VRXaddgenconstrSin(VRXmodel *model, const char *name, int xvar,
                               int yvar, const char *options);
VRX_API int VRXaddgenconstrCos(VRXmodel *model, const char *name, int xvar,
                               int yvar, const char *options);
VRX_API int VRXaddgenconstrTan(VRXmodel *model, const char *name, int xvar,
                               int yvar, const char *options);
VRX_API int VRXaddgenconstrLogistic(VRXmodel *model, const char *name,
                                    int xvar, int yvar, const char *options);
VRX_API int VRXdelgenconstrs(VRXmodel *model, int numdel, int *ind);

/* Reading general constraints: the index of a constraint of that kind
 * (another kind: VRX_ERROR_INVALID_ARGUMENT; a key variable deleted:
 * VRX_ERROR_NOT_IN_MODEL); every out-pointer may be null. */
VRX_API int VRXgetgenconstrMax(VRXmodel *model, int genconstr, int *resvarP,
                               int *nvarsP, int *vars, double *constantP);
VRX_API int VRXgetgenconstrMin(VRXmodel *model, int genconstr, int *resvarP,
                               int *nvarsP, int *vars, double *constantP);
VRX_API int VRXgetgenconstrAbs(VRXmodel *model, int genconstr, int *resvarP,
                               int *argvarP);
VRX_API int VRXgetgenconstrAnd(VRXmodel *model, int genconstr, int *resvarP,
                               int *nvarsP, int *vars);
VRX_API int VRXgetgenconstrOr(VRXmodel *model, int genconstr, int *resvarP,
                              int *nvarsP, int *vars);
VRX_API int VRXgetgenconstrNorm(VRXmodel *model, int genconstr, int *resvarP,
                                int *nvarsP, int *vars, double *whichP);
VRX_API int VRXgetgenconstrIndicator(VRXmodel *model, int genconstr,
                                     int *binvarP, int *binvalP, int *nvarsP,
                                     int *ind, double *val, char *senseP,
                                     double *rhsP);
VRX_API int VRXgetgenconstrPWL(VRXmodel *model, int genconstr, int *xvarP,
                               int *yvarP, int *nptsP, double *xpts,
                               double *ypts);
VRX_API int VRXgetgenconstrPoly(VRXmodel *model, int genconstr, int *xvarP,
                                int *yvarP, int *plenP, double *p);
VRX_API int VRXgetgenconstrExp(VRXmodel *model, int genconstr, int *xvarP,
                               int *yvarP);
VRX_API int VRXgetgenconstrExpA(VRXmodel *model, int genconstr, int *xvarP,
                                int *yvarP, double *aP);
VRX_API int VRXgetgenconstrLog(VRXmodel *model, int genconstr, int *xvarP,
                               int *yvarP);
VRX_API int VRXgetgenconstrLogA(VRXmodel *model, int genconstr, int *xvarP,
                                int *yvarP, double *aP);
VRX_API int VRXgetgenconstrPow(VRXmodel *model, int genconstr, int *xvarP,
                               int *yvarP, double *aP);
VRX_API int VRXgetgenconstrSin(VRXmodel *model, int genconstr, int *xvarP,
                               int *yvarP);
VRX_API int VRXgetgenconstrCos(VRXmodel *model, int genconstr, int *xvarP,
                               int *yvarP);
VRX_API int VRXgetgenconstrTan(VRXmodel *model, int genconstr, int *xvarP,
                               int *yvarP);
VRX_API int VRXgetgenconstrLogistic(VRXmodel *model, int genconstr,
                                    int *xvarP, int *yvarP);

/* ---- optimization ------------------------------------------------------ */

/* Applies pending changes and solves the model.  The model's log callback
 * may be called from the solving thread.  A solve that ends at a limit, or
 * proves the model infeasible or unbounded, is a success: the Status
 * attribute tells.  What cannot be solved (quadratic constraints, general
 * constraints, a nonconvex or integer quadratic objective) fails with
 * VRX_ERROR_NOT_SUPPORTED and a text saying what.
 * A model with scenarios (NumScenarios > 0) solves the base model (Status,
 * ObjVal, X and the other solution attributes are its answer), then each
 * scenario in turn as VRXsinglescenariomodel builds it, started from the
 * base answer; the solve's limits bound all runs together, and a terminate
 * request ends it before the next scenario.  ScenNX, ScenNObjVal and
 * ScenNObjBound give the answer of the scenario ScenarioNumber selects:
 * without a point ScenNX is not available and ScenNObjVal is +1e100
 * minimising (-1e100 maximising), the other way round for an unbounded
 * scenario; a scenario not reached has none of the three.  The MIP callbacks'
 * OPENSCENARIOS count the scenarios not finished yet. */
VRX_API int VRXoptimize(VRXmodel *model);
/* Asks the solve in progress (optimize, IIS, tuning, feasRelax's solve,
 * from the moment it claims the model) to stop with the interrupted status;
 * made while none runs, it stops nothing.  Safe from any thread and from a
 * signal handler. */
VRX_API int VRXterminate(VRXmodel *model);
/* Makes Ctrl-C (SIGINT) during the next solve terminate that solve instead
 * of reaching the process's own handler, which is restored afterwards. */
VRX_API int VRXsetsignal(VRXmodel *model);
/* Discards the solution; clearall also drops MIP starts, hints, branching
 * priorities, lazy flags and partitions. */
VRX_API int VRXreset(VRXmodel *model, int clearall);
/* The solution as a JSON text allocated by the library: release it with
 * VRXfree.  On failure *jsonP is null and nothing is allocated. */
VRX_API int VRXgetjsonsolution(VRXmodel *model, char **jsonP);
VRX_API void VRXfree(void *ptr);
/* Unit-norm estimates of the left (one entry per row) and right (one entry
 * per basis position: basic variables in column order, then basic
 * constraints in row order) singular vectors of the basis matrix B of the
 * stored simplex basis for its smallest singular value, by inverse
 * iteration on B'B; each array takes NumConstrs doubles.  Without a basis
 * VRX_ERROR_DATA_NOT_AVAILABLE; a model without linear rows has two empty
 * vectors (0, nothing written). */
VRX_API int VRXsingularvectors(VRXmodel *model, double *left, double *right);
/* Environments whose parameters steer one concurrent solve or one pass of
 * a multi-objective solve; they belong to the model (null on a bad handle or
 * a negative number, and for numbers from 64 on (concurrent) or 1024 on
 * (multi-objective)). */
VRX_API VRXenv *VRXgetconcurrentenv(VRXmodel *model, int num);
VRX_API VRXenv *VRXgetmultiobjenv(VRXmodel *model, int num);
VRX_API int VRXdiscardconcurrentenvs(VRXmodel *model);
VRX_API int VRXdiscardmultiobjenvs(VRXmodel *model);
/* Tries a small set of parameter settings within TuneTimeLimit and keeps
 * the improving ones, best first, as tuning results (TuneResultCount). */
VRX_API int VRXtunemodel(VRXmodel *model);
/* Loads tuning result num into the model's environment. */
VRX_API int VRXgettuneresult(VRXmodel *model, int num);


/* ---- model files, data files, derived models ---------------------------
 *
 * File kinds are told by the suffix before an optional .gz (zlib) or .bz2
 * (libbz2): model files .mps (free MPS written; free and fixed read), .lp,
 * .rew and .rlp (MPS and LP with generated names); data files .sol, .mst,
 * .hnt, .ord, .bas, .attr, .json, .prm and .ilp.  docs/FILEFORMATS.md
 * describes every kind.  Unknown suffixes fail with VRX_ERROR_FILE_READ or
 * VRX_ERROR_FILE_WRITE and a text naming the suffix; a malformed file fails
 * with VRX_ERROR_FILE_READ and a text giving the file, the line and what was
 * expected.  Writes go to a temporary file in the target's folder that
 * replaces the target only once complete.  A packed file on a machine
 * without the compression library fails with a text saying which one. */

/* A new model from a model file (*modelP null on failure; env's error text
 * explains). */
VRX_API int VRXreadmodel(VRXenv *env, const char *filename,
                         VRXmodel **modelP);
/* Reads a data file into the model: start values, hints, priorities, a
 * basis, attributes or parameters.  The whole file is checked before the
 * model changes; names the model lacks are skipped and reported in the log
 * (count and first name). */
VRX_API int VRXread(VRXmodel *model, const char *filename);
/* Writes the model (as of its last update) or its data to a file. */
VRX_API int VRXwrite(VRXmodel *model, const char *filename);
/* Truth values for a file name: a model file kind / an attribute file kind
 * (.attr, .mst, .hnt, .ord).  0 for null. */
VRX_API int VRXismodelfile(const char *filename);
VRX_API int VRXisattrfile(const char *filename);

/* Derived models: each stores a new independent model in *resultP (null on
 * failure), built from the model with its pending changes applied; the
 * model itself is not changed.  On failure the text is on the model and on
 * the environment the model was created with (while that lives).
 *   relax: integrality, SOS and general constraints dropped; B columns get
 *          [0,1], S and N columns [min(0,lb), ub].
 *   fix: needs a solution (VRX_ERROR_DATA_NOT_AVAILABLE); discrete columns
 *          fixed at their solution values, SOS dropped, general constraints
 *          over fixed columns only dropped.
 *   presolve: the LP/MIP as HiGHS presolves it; a plain copy for kinds that
 *          HiGHS cannot presolve.
 *   dual: the LP dual (VRX_ERROR_NOT_FOR_MIP for a MIP,
 *          VRX_ERROR_NOT_SUPPORTED for quadratic parts).
 *   feasibility: every objective zero.
 *   linearize: products with a binary replaced exactly; other products
 *          VRX_ERROR_NOT_SUPPORTED.
 *   singlescenario: the scenario ScenarioNumber selects applied; a model
 *          without scenarios is refused. */
VRX_API int VRXrelaxmodel(VRXmodel *model, VRXmodel **resultP);
VRX_API int VRXfixmodel(VRXmodel *model, VRXmodel **resultP);
VRX_API int VRXpresolvemodel(VRXmodel *model, VRXmodel **resultP);
VRX_API int VRXdualmodel(VRXmodel *model, VRXmodel **resultP);
VRX_API int VRXfeasibility(VRXmodel *model, VRXmodel **resultP);
VRX_API int VRXlinearizemodel(VRXmodel *model, VRXmodel **resultP);
VRX_API int VRXsinglescenariomodel(VRXmodel *model, VRXmodel **resultP);
/* In place, after applying pending changes: the fixed model (as fix above);
 * linear rows keep their positions, added rows come after them, and no SOS
 * or general constraints remain. */
VRX_API int VRXconverttofixed(VRXmodel *model);
/* Feasibility relaxation in place: penalty columns (and rows where needed)
 * are appended after the existing elements, nothing is renumbered.  lbpen
 * and ubpen (one entry per variable) and rhspen (one per linear row) give
 * the penalty of violating each bound / row; 1e100 or more forbids it; a
 * null array relaxes nothing of that kind.  relaxobjtype: 0 the sum of
 * penalty times violation, 1 the sum of penalty times squared violation,
 * 2 the sum of penalties of the violated bounds and rows.  With minrelax 1
 * the relaxation is solved, its minimum is kept as a constraint, the
 * original objective restored and the minimum stored in *feasobjP (else 0).
 * Negative or NaN penalties: VRX_ERROR_INVALID_ARGUMENT. */
VRX_API int VRXfeasrelax(VRXmodel *model, int relaxobjtype, int minrelax,
                         double *lbpen, double *ubpen, double *rhspen,
                         double *feasobjP);
/* ---- infeasibility analysis and batch jobs ---------------------------- */

/* Applies pending changes and computes an irreducible infeasible subsystem
 * (IIS) of an infeasible model: rows, finite variable bounds and SOS sets
 * that are infeasible together and feasible once any one is dropped.  The
 * result is read in IISConstr, IISLB, IISUB, IISSOS, IISQConstr and
 * IISGenConstr (1 for members) and IISMinimal (1: irreducible).  The *Force
 * attributes steer it: 1 keeps a member, 0 leaves it out, -1 (default) lets
 * the computation decide.  The parameter IISMethod chooses how the
 * candidates are narrowed before members are dropped one block at a time:
 * -1 or 0 by a certificate of infeasibility of the relaxation (falling back
 * to an elastic filter), 1 by the elastic filter, 2 or 3 not at all.
 * Logs like VRXoptimize and stops on VRXterminate, Ctrl-C (after
 * VRXsetsignal) or TimeLimit with the infeasible subsystem reached so far
 * and IISMinimal 0.  A feasible model fails with
 * VRX_ERROR_IIS_NOT_INFEASIBLE; quadratic and general constraints with
 * VRX_ERROR_NOT_SUPPORTED.  A change, VRXreset or a solve drops the result;
 * reads without one fail with VRX_ERROR_DATA_NOT_AVAILABLE.  Refused like
 * VRXoptimize while the model solves. */
VRX_API int VRXcomputeIIS(VRXmodel *model);
/* Batch jobs: a job service.  CSManager (set before the start) as a
 * postgresql:// or postgres:// URI selects the PostgreSQL job service on
 * that database (docs/batch-workers.md: the same states, codes and texts;
 * failures to reach it are VRX_ERROR_CLOUD; workers on any machine).
 * Otherwise jobs live in a local job store on this machine, one folder per
 * user: CSManager as an absolute path, else $XDG_STATE_HOME/vivazade/batch,
 * else ~/.local/state/vivazade/batch.  The store is made with mode 0700; an
 * existing one must be the user's folder without group or other access
 * (else VRX_ERROR_SECURITY with a text naming it).  Worker processes of this
 * library (at most one per available CPU and store) solve the waiting jobs,
 * oldest first; a call that submits, opens or refreshes a job starts one
 * when jobs wait and a slot is free.  Job states: 1 CREATED, 2 SUBMITTED,
 * 3 ABORTED, 4 FAILED, 5 COMPLETED.  A run whose worker is gone or past its
 * lease goes back to waiting; the third lost run (VELRIX_BATCH_ATTEMPTS)
 * fails the job with VRX_ERROR_CSWORKER and the count in its text.  A
 * result the service cannot store fails the job with VRX_ERROR_FILE_WRITE
 * and the cause.  A wait for the store's lock ends after
 * VELRIX_BATCH_LOCK_TIMEOUT seconds (10), or at a signal, with
 * VRX_ERROR_CLOUD.
 *
 * VRXoptimizebatch claims the model as VRXoptimize does, applies pending
 * changes and submits a snapshot of it (names, tags and the environment's
 * parameters but the secret ones and those naming files) as a new job;
 * writes the job's ID, 32 lowercase hexadecimal characters, into batchid
 * (room for 512 bytes; the empty text on failure, but for a submission
 * whose connection broke and whose service could not be reached again:
 * whether that job was stored is unknown, and batchid holds its ID to look
 * it up by).  A model without a tagged
 * element (VTag, CTag, QCTag) is refused with VRX_ERROR_JOB_REJECTED, as is
 * one with a name or tag that the job's JSON solution would carry and that
 * is not UTF-8 (the text names it).  The model may be freed right after. */
VRX_API int VRXoptimizebatch(VRXmodel *model, char *batchid);
/* Opens the job with that ID in the store env selects; *jobP is the new job
 * handle, or null on failure (an ID of another form or one the store does
 * not hold: VRX_ERROR_DATA_NOT_AVAILABLE and a text on env; a process short
 * of file descriptors or memory is told as such).  The handle
 * caches the job's attributes; VRXupdatebatch refreshes them. */
VRX_API int VRXgetbatch(VRXenv *env, const char *batchid, VRXbatch **jobP);
/* The environment of the job handle (null for an unknown handle): it holds
 * the error text of every failure of the job's calls.  Freed with the
 * handle, never by the caller. */
VRX_API VRXenv *VRXgetbatchenv(VRXbatch *job);
VRX_API int VRXfreebatch(VRXbatch *job);
VRX_API int VRXupdatebatch(VRXbatch *job);
/* Batch attributes (BatchErrorCode, BatchErrorMessage, BatchID,
 * BatchStatus; names match without regard to case): the flags word is the
 * value type (1 int, 3 text) with bit 0x10, read-only.  An unknown name
 * fails with VRX_ERROR_UNKNOWN_ATTRIBUTE.  Outputs are written on every
 * path (0 or null on failure); a text stays valid until the next call on
 * the job. */
VRX_API int VRXgetbatchattrflags(VRXbatch *job, const char *attrname, int *flagsP);
VRX_API int VRXgetbatchintattr(VRXbatch *job, const char *attrname, int *valueP);
VRX_API int VRXgetbatchstrattr(VRXbatch *job, const char *attrname, char **valueP);
/* The number of batch attributes (0 for a null or unknown environment) and
 * the name of the i-th (a static text). */
VRX_API int VRXgetnumbatchattributes(VRXenv *env);
VRX_API int VRXgetbatchattrname(VRXenv *env, int i, char **attrnameP);
/* Requests: VRXabortbatch stops a CREATED or SUBMITTED job (ABORTED; a
 * worker solving it stops within moments), VRXretrybatch submits a FAILED or
 * ABORTED job again (SUBMITTED, error code 0 and text ""), VRXdiscardbatch
 * deletes the job's data, after which opening, refreshing, the requests and
 * the JSON calls answer VRX_ERROR_DATA_NOT_AVAILABLE.  A request the job's
 * state does not allow fails with VRX_ERROR_INVALID_ARGUMENT and a text
 * naming the state, changing nothing.  Each request refreshes the handle's
 * cached attributes. */
VRX_API int VRXabortbatch(VRXbatch *job);
VRX_API int VRXretrybatch(VRXbatch *job);
VRX_API int VRXdiscardbatch(VRXbatch *job);
/* The solution of a COMPLETED job as JSON text (the text VRXgetjsonsolution
 * gives after the same solve: without a point, its SolutionInfo), a copy the
 * caller releases with VRXfree; null and VRX_ERROR_DATA_NOT_AVAILABLE for a
 * job in any other state.  VRXwritebatchjsonsolution writes it to filename
 * through a temporary file renamed on success (VRX_ERROR_FILE_WRITE with
 * the path in the text on failure). */
VRX_API int VRXgetbatchjsonsolution(VRXbatch *job, char **jsonP);
VRX_API int VRXwritebatchjsonsolution(VRXbatch *job, const char *filename);
/* The work of the library's batch worker executable, which is its only
 * caller: solves the waiting jobs of the job service `service` (a store's
 * path, or a PostgreSQL URI), each under a lease of leasetime seconds (0 or
 * less: VELRIX_BATCH_LEASE, else 30) that it renews while it lives.  The
 * local store's worker ends when no job waits; the database's waits for new
 * jobs until it was idle idletime seconds (negative: for ever).  While it
 * runs, SIGTERM and SIGINT make it stop: it takes no new job, stops the
 * running solve, hands that job back without counting an attempt and
 * returns 0.  A worker ending with an error writes its text to standard
 * error. */
VRX_API int VRXbatchworker(const char *service, double idletime, double leasetime);

/* Optimization callbacks.
 *
 * VRXsetcallbackfunc registers cb with usrdata for the model's later solves
 * (VRXoptimize, VRXcomputeIIS); two nulls remove it.  Refused while the
 * model solves.  The callback runs on the thread that called the solve, one
 * event at a time (events of worker threads are handed to that thread); no
 * lock that VRXterminate, VRXcbget or a read of the model takes is held
 * while it runs.  Inside it VRXterminate stops the solve, reads are served
 * and changes fail with VRX_ERROR_OPTIMIZATION_IN_PROGRESS.
 *
 * The where and what codes are those of solverapi/cbcodes.def.  Raised:
 *   POLLING    as each HiGHS run starts (after a QP run too: HiGHS's QP
 *              solver calls back never), then from HiGHS's simplex,
 *              interior-point and MIP progress at most every 0.1 s, and
 *              while the library waits for concurrent solves at least once
 *              a second without another event; VRXterminate there stops
 *              the solve (at a run's start the run is not begun);
 *   SIMPLEX    at HiGHS's simplex progress: SPX_ITRCNT, SPX_OBJVAL;
 *   BARRIER    at its interior-point progress: BARRIER_ITRCNT, BARRIER_PRIMOBJ;
 *   MIP        at its MIP progress: MIP_OBJBST, MIP_OBJBND, MIP_NODCNT,
 *              MIP_SOLCNT, MIP_ITRCNT;
 *   MIPSOL     for each feasible MIP solution: MIPSOL_SOL (the model's
 *              variables only), MIPSOL_OBJ, MIPSOL_OBJBST, MIPSOL_OBJBND,
 *              MIPSOL_NODCNT, MIPSOL_SOLCNT;
 *   MIPNODE    once at the root of a MIP, with the optimal LP relaxation
 *              solved before the search: MIPNODE_STATUS, MIPNODE_REL,
 *              MIPNODE_OBJBST, MIPNODE_OBJBND, MIPNODE_NODCNT, MIPNODE_SOLCNT;
 *   MESSAGE    for each whole line of the solve's log: MSG_STRING;
 *   MULTIOBJ   after each pass of a multi-objective solve: MULTIOBJ_OBJCNT,
 *              MULTIOBJ_SOLCNT, MULTIOBJ_SOL (when a pass found a solution).
 * RUNTIME and WORK (seconds since the solve began) are served at every
 * where.  PRESOLVE is never raised: HiGHS offers no hook for it.  *_OBJBST
 * is the best solution's objective (1e100 minimising, -1e100 maximising
 * while there is none), *_OBJBND the best bound; infinite figures are
 * reported as +-1e100.  An item the where does not serve, or one HiGHS does
 * not report, fails with a code and a text, nothing is written. */
VRX_API int VRXsetcallbackfunc(VRXmodel *model, VRXcallback cb, void *usrdata);
/* The type (1 int, 2 double, 3 text) of a what code and whether it is an
 * array (*sizeP 1: one double per variable of the model).  cbdata must be
 * the callback data of a callback in progress: a null, stale or foreign one
 * is refused (VRX_ERROR_NULL_ARGUMENT, VRX_ERROR_CALLBACK). */
VRX_API int VRXgetcbwhatinfo(void *cbdata, int what, int *typeP, int *sizeP);
/* Reads item what of the event in progress into *resultP: an int, a double,
 * a char * (the library's text, valid during the callback) or an array of
 * one double per variable.  where must be the event's where code. */
VRX_API int VRXcbget(void *cbdata, int where, int what, void *resultP);
/* Proposes a solution at MIP, MIPNODE or MIPSOL: one value per variable,
 * 1e101 (VRX.UNDEFINED) for open values.  The given values are fixed and
 * the rest is solved for with the lazy rows so far (an LP when every
 * integer variable is given, else a MIP with a small node limit, within the
 * time left).  A solution found is accepted: it counts in SolCount and its
 * objective is written to *objvalP; the result is the best of HiGHS's
 * incumbent and the accepted solutions (when the solve adds no helper
 * columns of its own, as for SOS, piecewise-linear and general
 * constraints), and accepted solutions start later runs.  One that is
 * infeasible or cannot be completed is not used: *objvalP gets 1e100
 * (minimising) or -1e100 (maximising) and the answer is 0.  An accepted
 * solution is also handed to the HiGHS MIP run in progress at its next
 * user-solution query (columns the solve adds completed by HiGHS's repair
 * of the solution), so the search prunes with it at once.  The pool and
 * SolCount keep every solution met in any run of the solve that all lazy
 * rows admit. */
VRX_API int VRXcbsolution(void *cbdata, const double *solution, double *objvalP);
/* Adds a lazy constraint (at MIPNODE or MIPSOL) over the model's variables;
 * sense '<', '>' or '='.  Lazy rows bind: a solution that violates one
 * beyond FeasibilityTol is never an incumbent, counted or returned; the
 * solve stops HiGHS's run and runs it again with every lazy row added (the
 * stored model is not changed), until a run ends whose incumbent the
 * callback saw without cutting it off.  Node and iteration counts add up
 * over the runs; ObjBound is the last run's. */
VRX_API int VRXcblazy(void *cbdata, int lazylen, const int *lazyind, const double *lazyval,
                      char lazysense, double lazyrhs);
/* Adds a cutting plane at MIPNODE (the root): while the callback adds cuts
 * or lazy rows the root relaxation violates, the relaxation is solved again
 * and MIPNODE raised again (at most 50 rounds, or until VRXcbproceed); the
 * branch-and-bound run then starts with them.  Cuts are taken as valid
 * inequalities: an invalid cut can cut off optima. */
VRX_API int VRXcbcut(void *cbdata, int cutlen, const int *cutind, const double *cutval,
                     char cutsense, double cutrhs);
/* Ends the root's cut rounds; accepted without effect elsewhere. */
VRX_API int VRXcbproceed(void *cbdata);
/* During a multi-objective solve: ends the running pass when it optimizes
 * objective objnum, keeping its best solution, and goes on with the next
 * pass.  Refused (VRX_ERROR_INVALID_ARGUMENT, with a text) outside a
 * multi-objective solve, for another model, or when the running pass does
 * not optimize objnum. */
VRX_API int VRXcbstoponemultiobj(VRXmodel *model, void *cbdata, int objnum);

#ifdef __cplusplus
}
#endif

#endif /* VELRIX_C_H */
