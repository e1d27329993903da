# The same loop in Python, as a reference.
def add(a, b):
    return a + b


x = 0
for i in range(1, @COUNT@ + 1):
    x = add(x, i)
