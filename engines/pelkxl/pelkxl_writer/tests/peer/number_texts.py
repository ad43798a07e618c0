# Checks number texts: each line is the double's bits in hex and the text the
# writer gave it. The text must read back as the same double, and equal
# numpy's shortest positional form; whole numbers inside the signed 64-bit
# range are written as their exact digits instead, and 2^63 as the saturated
# integer. Prints the number of lines and the failures.
import struct, sys
import numpy as np

lines = failures = 0
for line in open(sys.argv[1]):
    bits, text = line.split()
    v = struct.unpack("<d", bytes.fromhex(bits))[0]
    lines += 1
    if v == 2.0 ** 63:
        want = "9223372036854775807"
    elif v.is_integer() and -2.0 ** 63 <= v < 2.0 ** 63:
        want = str(int(v))
    else:
        want = np.format_float_positional(v, unique=True, trim="-")
    if float(text) != v or text != want:
        failures += 1
        if failures <= 10:
            print("mismatch", bits, text, want)
print("lines", lines, "failures", failures)
