\ LP format
\ Model m
Minimize
 obj:  0 v0 + 0 v1 + 0 v2 + 0 v3 + 0 v4 + 0 flag
Subject To
Bounds
 -10 <= v0 <= 10
 -10 <= v1 <= 10
 -10 <= v2 <= 10
 -10 <= v3 <= 10
 -10 <= v4 <= 10
Binaries
 flag
GenConstrs
 gmax MAX v0 - 0 < -1.5 2 v1 v2 0 0 -
 gabs ABS v3 v4 0 < 0 0 0 0 -
 gind INDICATOR flag - 1 > 0.25 2 v0 v1 2 1 -2 0 -
 gpwl PWL v1 v2 0 < 0 0 3 0 1 2 3 0 2 3 -
 GC4 POLY v3 v4 0 < 0 0 3 1 0 -2 0 FuncPieces=5
 gexpa EXPA v0 v1 0 < 2.5 0 0 0 -
MultiObj
 0 0 1 0 1e-06 0 - 0
 1 2 0.5 0.1 0.001 4 second 2 v0 1 v3 -1
 2 0 1 0 1e-06 0 - 1 v4 2
PWLObj
 v2 3 -1 1 0 0 1 1
End
