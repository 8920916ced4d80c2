NAME m Basis
 XU x c0
 LL y
 UL z
ENDATA
