# Each line: a double's bits in hex and the writer's two-decimal text. The
# text must equal Python's decimal rounding (half to even) of the exact binary
# value. Prints the number of lines and the failures.
import struct, sys
from decimal import Decimal, ROUND_HALF_EVEN, getcontext

getcontext().prec = 1000

lines = failures = 0
for line in open(sys.argv[1]):
    bits, text = line.split()
    v = struct.unpack("<d", bytes.fromhex(bits))[0]
    want = str(Decimal(v).quantize(Decimal("0.01"), rounding=ROUND_HALF_EVEN))
    lines += 1
    if text != want:
        failures += 1
        if failures <= 10:
            print("mismatch", bits, text, want)
print("lines", lines, "failures", failures)
