# Solution for model m
# Objective value = 3
x 1
y 1
z 0
