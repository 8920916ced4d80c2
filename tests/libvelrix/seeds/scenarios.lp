\ LP format
\ Model m
Minimize
 obj:  1 x + 2 y
Subject To
 c0:  1 x + 1 y <= 5
 c1:  1 y + 3 z >= -1
 q:  1 x  + [ 1 y ^ 2 ] <= 9
Bounds
 0 <= x <= 4
 -2 <= y <= +inf
Binaries
 z
Scenarios
 0 first%20scenario 1 y -1e+100 2 x 1e+100 z 0 1 x 0.3333333333333333 1 c1 -7.25
 1 %2D50%25%20off 0 0 0 2 c0 2 c1 0.1
 2 - 0 0 0 0
 3 x 1 x 1.5 0 2 y -1e-300 z 12345.678901234567 0
End
