/*
 * velrix_test.h -- entry points of libvelrix110 for tests and benchmarks
 * only, built only with the VIVAZADE_TESTING option.  They are exported next
 * to the C interface of velrix_c.h but are no part of it: the extension
 * module never calls them.
 */
#ifndef VELRIX_TEST_H
#define VELRIX_TEST_H

#include "solverapi/velrix_c.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the lowered arrays of a stored model to a file (benchmarks). */
VRX_API int vrx_lowered_dump_test(VRXmodel *m, const char *path);
/* The piece count of a function approximation; -1: too many (benchmarks). */
VRX_API long vrx_func_pieces_test(int kind, double a, double lo, double hi, int pieces,
                                  double length, double error, double ratio);
/* The next removal of an optimization callback (VRXsetcallbackfunc with a
 * null function) fails with `code`; 0 disarms. */
VRX_API int vrx_fail_callback_removal_test(int code);
/* Plays the multi-objective passes of a solve's runs and the callback's
 * requests to end a pass, one step a line: "begin RUN K,K,..." (a run opens
 * its passes with those objectives), "pass RUN K,..." (a pass starts),
 * "endpass RUN", "end RUN", "stop K" (the callback asks to end objective
 * K's pass; answers 0 done, 1 no run solves with several objectives, 2 no
 * run has K), "stopped RUN" (whether RUN's current pass is to end: 1 or 0)
 * and "scenario" (a scenario starts).  Writes the answers, separated by
 * spaces, into answers (at most size bytes with the terminating null) and
 * returns their length; -1 for a line it does not know. */
VRX_API int vrx_multiobj_stop_test(const char *script, char *answers, int size);

/* Fault injection: the n-th step (n >= 1) of the following model updates
 * fails as if out of memory, counting steps across updates; 0 turns it off. */
VRX_API void vrx_update_fault_test(int n);
/* The next `runs` HiGHS runs end with an unknown outcome and no solution, as
 * numerical trouble would leave them; 0 turns it off. */
VRX_API void vrx_highs_unknown_test(int runs);
/* The next `runs` runs of the interior-point method end without an answer,
 * as iterations without progress leave them; -runs: as other numerical
 * trouble leaves them; 0 turns it off.  The solve then ends NUMERIC. */
VRX_API void vrx_interior_fail_test(int runs);
/* on: a continuous problem the interior-point method gives no answer for
 * goes on to the paths integer and multi-objective problems take (the
 * outer approximation, HiGHS's QP solver), "the other path follows" in
 * the log, so that those are tested on problems with known answers; 0
 * turns it off. */
VRX_API void vrx_interior_handover_test(int on);
/* The HiGHS run after the next `skip` runs ends with an unknown outcome and
 * no solution, as those of vrx_highs_unknown_test do; -1 turns it off. */
VRX_API void vrx_highs_unknown_later_test(int skip);
/* The next `asks` requests for HiGHS's Farkas ray of an infeasible LP find
 * none, as when HiGHS's search for one fails; 0 turns it off. */
VRX_API void vrx_highs_no_dual_ray_test(int asks);
/* The next `runs` optimal MIP runs report a bound their objective
 * contradicts (1 + |objective| past it), as a faulty presolve would; 0 turns
 * it off. */
VRX_API void vrx_highs_bound_test(int runs);
/* The next `loads` loads on a model's kept HiGHS instance hand over the
 * whole problem, as when its changes cannot go over one by one; 0 turns it
 * off. */
VRX_API void vrx_highs_whole_load_test(int loads);
/* While `off` is 1, MIP runs leave their dives unwatched: no run is stopped
 * before its time limit because winding up its current dive would end past
 * it (benchmarks: the wind-up as HiGHS leaves it); 0 watches again. */
VRX_API void vrx_dive_watch_test(int off);
/* Feeds a MIP run's dive watch, started at time 0 with time limit `limit`
 * (seconds; infinite: none), n callbacks: the i-th with HiGHS's node count
 * nodes[i] at time times[i] (seconds).  stops[i] receives the watch's answer
 * to it (1: stop the run now); depthP and ranP (either may be null) the
 * depth in callbacks and the time the first stop came at.  Returns the
 * index of the first stop, -1 for none. */
VRX_API int vrx_dive_watch_feed_test(double limit, int n, const long long *nodes, const double *times,
                                     int *stops, double *depthP, double *ranP);

/* Races of freed handles made visible, for the rest of the process: the
 * memory of freed handles that goes back to the system is made inaccessible
 * as well (a call that touches it then faults), and every look-up of a
 * handle in the library's registry is followed by a pause of `pause`
 * microseconds (0: none), which leaves a free on another thread the time
 * to run between a call's look-up and what the call does next. */
VRX_API void vrx_handle_race_test(int pause);

/* From the `from`-th reading of the process's resident memory on (counted
 * from this call), the memory limits see a petabyte; 0 turns it off. */
VRX_API void vrx_memory_past_test(long from);
/* While `record` is 1, each HiGHS run records the values of the HiGHS
 * options the runs set, as "name=value" lines read from the instance after
 * the run; writes the last record into text (at most size bytes, with its
 * terminating null) and returns its length.  0 stops recording. */
VRX_API int vrx_highs_options_test(int record, char *text, int size);

/* Whether the symmetric matrix of nz entries is positive semi-definite, by
 * the convexity test of the objective (rows = 0: entries (row[k], col[k],
 * val[k]) of the matrix, each pair once, either triangle) or of a quadratic
 * constraint (rows = 1: terms val[k] * x_row[k] * x_col[k]): 1 or 0, and -1
 * for an index below 0. */
VRX_API int vrx_psd_test(int nz, const int *row, const int *col, const double *val, int rows);

/* How many times the objective's convexity test has run since the library
 * was loaded. */
VRX_API long vrx_psd_tests_test(void);

/* How many basis condition estimates (Kappa) the library has worked out
 * since it was loaded. */
VRX_API long vrx_kappa_estimates_test(void);

/* How many threads have been started for HiGHS's worker pools (by the
 * library or by HiGHS) since the library was loaded. */
VRX_API long vrx_pool_threads_test(void);

/* While `on` is not 0, HiGHS starts its pools' workers itself, as where the
 * library cannot serve its thread starts (another platform, or HiGHS's
 * references not found). */
VRX_API void vrx_pool_fallback_test(int on);

/* How many HiGHS pools the library has started since it was loaded. */
VRX_API long vrx_pool_starts_test(void);

/* The threads of HiGHS's pool on the calling thread (itself included; 0:
 * none). */
VRX_API int vrx_pool_size_test(void);

/* The HiGHS version the library's pool code was written for (running = 0)
 * or the one it runs with (running = 1), as major * 10000 + minor * 100 +
 * patch. */
VRX_API long vrx_pool_highs_test(int running);

/* How many times the library has made sure a HiGHS instance holds a
 * factor of its basis (before a condition estimate or ranging) since it
 * was loaded. */
VRX_API long vrx_basis_ready_test(void);

/* The process id of the worker solving batch job `batchid` of the job
 * service `store` (a store's path or a PostgreSQL URI; 0 when no worker
 * holds it). */
VRX_API int vrx_batch_worker_test(const char *store, const char *batchid, int *pidP);
/* Waits at most `seconds` until no worker holds a slot of the store (of a
 * PostgreSQL service: of VELRIX_BATCH_WORKER_SLOTS, the workers this
 * machine started): 0 once none does, VRX_ERROR_CSWORKER when one still
 * does. */
VRX_API int vrx_batch_idle_test(const char *store, double seconds);
/* The next `n` value reads of batch attributes (VRXgetbatchintattr,
 * VRXgetbatchstrattr, VRXgetbatchattrname) fail with VRX_ERROR_INTERNAL
 * after their other checks passed; 0 turns it off. */
VRX_API void vrx_batch_read_fault_test(int n);

/* The conic interior-point method (solve/conic/conic.hpp) on plain arrays:
 * n columns, m rows; P (n x n upper triangle by columns; Pstart null: a
 * linear objective), q, A (m x n by columns), b; ncones cones of kinds 0
 * zero, 1 non-negative, 2 second-order and their dims.  tol > 0 sets every
 * tolerance; max_iter >= 0 the iteration limit.  info (at least 6 doubles)
 * reads info[0] > 0 as a time limit, info[1] > 0 as the iteration from
 * which the polled stop request answers true and info[2] > 0 as the
 * seconds after which it does, and receives iterations,
 * primal and dual objective, primal and dual residual and gap.  x, s, z
 * (n, m, m; any may be null) receive the result.  Returns the status in
 * the order of vrx::conic::Status, -1 for bad arguments, -2 for data
 * the method refuses. */
VRX_API int vrx_conic_solve_test(int n, int m, const long long *Pstart, const int *Pindex, const double *Pvalue,
                                 const double *q, const long long *Astart, const int *Aindex, const double *Avalue,
                                 const double *b, int ncones, const int *cone_kind, const int *cone_dim, double tol,
                                 int max_iter, double *x, double *s, double *z, double *info);
/* The conic method's factorization on its own: the symmetric n x n matrix
 * whose upper triangle (every diagonal entry present) is given by columns,
 * sign[k] (+1 or -1) the sign of unknown k's block, ordered by approximate
 * minimum degree, factored with static regularisation static_reg along the
 * signs (and dynamic regularisation) and solved for rhs with refinement
 * against the matrix itself; method 0 picks the factorization by its
 * work, 1 asks for the up-looking one, 2 for the supernodal one.  x
 * receives the solution, perm (null or n) the ordering, info (null or 4)
 * the factor's entries, the pivots the dynamic regularisation replaced, 1
 * when refinement met its tolerance and 1 when the factor was supernodal.
 * Returns 0, 1 when the factor failed, -1 for bad arguments, -2 for a
 * pattern it refuses. */
VRX_API int vrx_conic_ldl_test(int n, const long long *start, const int *index, const double *value,
                               const int *sign, double static_reg, int method, const double *rhs, double *x,
                               int *perm, double *info);

#ifdef __cplusplus
}
#endif

#endif /* VELRIX_TEST_H */
