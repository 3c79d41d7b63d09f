#!/usr/bin/env python3
"""The gater's reordering built apart in numpy.

Usage: gater_reorder.py IN OUT MASK STEPS ORDER
IN holds the mono span as little-endian 16-bit values, ORDER the 16 source
steps of a group separated by commas. OUT receives the span with its steps
moved, MASK one byte a value: 1 where a fade may change it (the fade length
after a step that does not follow on from the previous, or before one that
the next does not follow), else 0.
"""
import sys

import numpy as np


def main():
    src, dst, mask_path = sys.argv[1], sys.argv[2], sys.argv[3]
    steps = int(sys.argv[4])
    order = [int(v) for v in sys.argv[5].split(',')]
    x = np.fromfile(src, dtype='<i2')
    length = len(x) // steps
    assert length * steps == len(x)
    source = [16 * (i // 16) + order[i % 16] for i in range(steps)]
    pieces = x.reshape(steps, length)
    out = pieces[source].reshape(-1)
    fade = min(100, length)
    mask = np.zeros(len(x), dtype=np.uint8)
    before = [-1] + source
    after = source[1:] + [steps]
    for i, s in enumerate(source):
        if before[i] != s - 1:
            mask[i * length:i * length + fade] = 1
        if after[i] != s + 1:
            mask[(i + 1) * length - fade:(i + 1) * length] = 1
    out.astype('<i2').tofile(dst)
    mask.tofile(mask_path)


if __name__ == '__main__':
    main()
