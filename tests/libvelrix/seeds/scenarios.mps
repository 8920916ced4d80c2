NAME m
ROWS
 N  OBJ
 L  c0
 G  c1
 L  q
COLUMNS
    x OBJ 1
    x c0 1
    x q 1
    y OBJ 2
    y c0 1
    y c1 1
    MARKER0 'MARKER' 'INTORG'
    z c1 3
    MARKER1 'MARKER' 'INTEND'
RHS
    RHS c0  5
    RHS c1  -1
    RHS q  9
BOUNDS
 UP BND x 4
 LO BND y -2
 BV BND z
QCMATRIX q
    y y 1
SCENARIOS
 0 first%20scenario 1 y -1e+100 2 x 1e+100 z 0 1 x 0.3333333333333333 1 c1 -7.25
 1 %2D50%25%20off 0 0 0 2 c0 2 c1 0.1
 2 - 0 0 0 0
 3 x 1 x 1.5 0 2 y -1e-300 z 12345.678901234567 0
ENDATA
