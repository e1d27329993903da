# The same loop in Python, as a reference.
x = 0.0
for i in range(1, @COUNT@ + 1):
    x = x + i * 0.5
