\ LP format
\ Model rich
Maximize
 obj:  1.5 x[1,2] - 2 é_y(3)  + [ - 2 x[1,2] ^ 2 + 1 é_y(3) * x[1,2] ] / 2 + 7.25
Subject To
 R0:  1 x[1,2] + 2 é_y(3) <= 4
 g: - 1 b + 1e-07 i >= -inf
 e:  3 s + 1 n + 1 fixed = 0.1
 rng:  1 x[1,2] + 1 upneg - 1 Rgrng = 0
 R4: 0 x[1,2] <= 3
 qc:  1 x[1,2]  + [ 1 x[1,2] ^ 2 - 3 x[1,2] * é_y(3) ] <= 10
Bounds
 x[1,2] free
 -5 <= é_y(3) <= 2.5
 -3 <= i <= 7
 1 <= s <= 4
 2 <= n <= 9
 fixed = 3.25
 -inf <= upneg <= -1
 -2 <= Rgrng <= 5.5
Generals
 i n
Binaries
 b
Semi-continuous
 s n
SOS
 s0: S1:: s:1 n:2
End
