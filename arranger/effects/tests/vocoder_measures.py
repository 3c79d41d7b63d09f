#!/usr/bin/env python3
"""Measures of a vocoder run taken outside the engine.

centroids FILE.raw RATE   prints the spectral centroid of each whole second
median FILE               reads `aubio pitch` lines on stdin, prints the
                          median of the voiced estimates
"""
import sys

import numpy as np


def centroids(path, rate):
    x = np.fromfile(path, dtype='<i2').astype(np.float64)
    for s in range(len(x) // rate):
        # The second's middle, away from the moves between bands.
        seg = x[s * rate + rate // 8:(s + 1) * rate - rate // 8]
        power = np.abs(np.fft.rfft(seg * np.hanning(len(seg)))) ** 2
        hz = np.fft.rfftfreq(len(seg), 1.0 / rate)
        print('%.1f' % (np.sum(hz * power) / np.sum(power)))


def median():
    values = []
    for line in sys.stdin:
        parts = line.split()
        if len(parts) == 2 and float(parts[1]) > 0.0:
            values.append(float(parts[1]))
    print('%.3f' % (np.median(values) if values else 0.0))


if __name__ == '__main__':
    if sys.argv[1] == 'centroids':
        centroids(sys.argv[2], int(sys.argv[3]))
    else:
        median()
