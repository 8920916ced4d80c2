NAME m
ROWS
 N  OBJ
COLUMNS
    v0 OBJ 0
    v1 OBJ 0
    v2 OBJ 0
    v3 OBJ 0
    v4 OBJ 0
    MARKER0 'MARKER' 'INTORG'
    flag OBJ 0
    MARKER1 'MARKER' 'INTEND'
RHS
BOUNDS
 UP BND v0 10
 LO BND v0 -10
 UP BND v1 10
 LO BND v1 -10
 UP BND v2 10
 LO BND v2 -10
 UP BND v3 10
 LO BND v3 -10
 UP BND v4 10
 LO BND v4 -10
 BV BND flag
GENCONS
 gmax MAX v0 - 0 < -1.5 2 v1 v2 0 0 -
 gabs ABS v3 v4 0 < 0 0 0 0 -
 gind INDICATOR flag - 1 > 0.25 2 v0 v1 2 1 -2 0 -
 gpwl PWL v1 v2 0 < 0 0 3 0 1 2 3 0 2 3 -
 GC4 POLY v3 v4 0 < 0 0 3 1 0 -2 0 FuncPieces=5
 gexpa EXPA v0 v1 0 < 2.5 0 0 0 -
OBJECTIVES
 0 0 1 0 1e-06 0 - 0
 1 2 0.5 0.1 0.001 4 second 2 v0 1 v3 -1
 2 0 1 0 1e-06 0 - 1 v4 2
PWLOBJ
 v2 3 -1 1 0 0 1 1
ENDATA
