#!/usr/bin/env python3
"""The filter bank with flat curves, built apart from the engine in numpy.

Usage: filter_bank_model.py IN OUT N PRECISION
IN holds little-endian 16-bit values of one channel, OUT receives one
64-bit float per value. The bank is taken as its set-up describes it: the
prototypes, a hop of (L + 1) / D, folding modulo N, unfolding with the
synthesis taps and normalising by the same chain primed with 100,000. A flat
curve leaves each folded frame as it is, so no FFT is needed.
"""
import sys

import numpy as np


def shape(precision, n):
    lengths = {3: (n, 3), 4: (n - 1, 4), 5: (4 * n - 1, 7), 7: (4 * n, 8),
               8: (2 * n, 4), 10: (int(1.5 * n) - 1, 2)}
    length, decimation = lengths[precision]
    return length, decimation, (length + 1) // decimation


def prototype(length, period):
    h = (length - 1) / 2.0
    i = np.arange(length) - h
    window = 0.54 + 0.46 * np.cos(np.pi * i / h)
    z = 3.14159 * i / period
    sinc = np.ones(length)
    nz = z != 0.0
    sinc[nz] = np.sin(z[nz]) / z[nz]
    return window * sinc


def bank(x, n, length, hop, analysis, synthesis):
    """Frames end at every multiple of the hop; values before 0 read as 0."""
    size = len(x)
    padded = np.concatenate([np.zeros(length), x, np.zeros(length + hop)])
    out = np.zeros(size + 2 * length + hop)
    slots = np.arange(length) % n
    for end in range(hop, size + length + 1, hop):
        first = end - length  # position of tap 0
        seg = padded[first + length:end + length]
        frame = np.bincount(slots, weights=seg * analysis, minlength=n)
        out[first + length:end + length] += synthesis * frame[slots]
    return out[length:length + size]


def main():
    src, dst, n, precision = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    x = np.fromfile(src, dtype='<i2').astype(np.float64)
    length, _, hop = shape(precision, n)
    analysis = prototype(length, n)
    synthesis = prototype(length, hop)
    # The scale factors of the prototypes cancel in the normalisation. The
    # primed ring is the steady state: a constant long before and after each
    # position, the frames kept at the same phase of the hop.
    got = bank(x, n, length, hop, analysis, synthesis)
    off = hop * (length // hop + 1)
    primed = bank(np.full(len(x) + off + length, 100000.0), n, length, hop, analysis, synthesis)
    out = 100000.0 * got / primed[off:off + len(x)]
    out.astype('<f8').tofile(dst)


if __name__ == '__main__':
    main()
