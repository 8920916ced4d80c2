NAME rich
OBJSENSE
    MAX
ROWS
 N  OBJ
 L  c<
 G  g
 E  e
 E  rng
 L  R4
 L  qc
COLUMNS
    x[1,2] OBJ 1.5
    x[1,2] c< 1
    x[1,2] rng 1
    x[1,2] qc 1
    é_y(3) OBJ -2
    é_y(3) c< 2
    MARKER0 'MARKER' 'INTORG'
    b g -1
    i g 1e-07
    MARKER1 'MARKER' 'INTEND'
    s e 3
    MARKER2 'MARKER' 'INTORG'
    n e 1
    MARKER3 'MARKER' 'INTEND'
    fixed e 1
    upneg rng 1
    Rgrng rng -1
RHS
    RHS OBJ  -7.25
    RHS c<  4
    RHS g  -1e+100
    RHS e  0.1
    RHS R4  3
    RHS qc  10
BOUNDS
 FR BND x[1,2]
 UP BND é_y(3) 2.5
 LO BND é_y(3) -5
 BV BND b
 UP BND i 7
 LO BND i -3
 LO BND s 1
 SC BND s 4
 LO BND n 2
 SC BND n 9
 FX BND fixed 3.25
 MI BND upneg
 UP BND upneg -1
 UP BND Rgrng 5.5
 LO BND Rgrng -2
QUADOBJ
    x[1,2] x[1,2] -2
    é_y(3) x[1,2] 0.5
QCMATRIX qc
    x[1,2] x[1,2] 1
    x[1,2] é_y(3) -1.5
    é_y(3) x[1,2] -1.5
SOS
 S1 SOS s0 1
    s  1
    n  2
ENDATA
