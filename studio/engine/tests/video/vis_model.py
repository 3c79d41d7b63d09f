#!/usr/bin/python3
"""An independent model of the visualisation's audio analysis.

Reads a ring of 16-bit stereo frames and prints what the analysis should
give for 512 frames from its start: each channel's waveform (the high byte
of each sample, signed) and eight bands of the magnitude spectrum / 512.
"""
import sys

import numpy as np

FACTORS = [0.024, 0.036, 0.06, 0.084, 0.108, 0.136, 0.216, 0.288]


def bands(samples):
    magnitude = np.abs(np.fft.fft(samples.astype(np.float64))) / 512.0
    out = []
    for k in range(8):
        first, last = (1, 2) if k == 0 else (2 ** k + 1, 2 ** (k + 1))
        value = magnitude[first:last + 1].sum() * FACTORS[k] / (last - first + 1)
        out.append(min(255, max(0, int(value))))
    return out


def main():
    raw = np.fromfile(sys.argv[1], dtype="<i2")
    frames = raw[: raw.size // 2 * 2].reshape(-1, 2)
    index = np.arange(512) % frames.shape[0]
    for name, channel in (("left", 0), ("right", 1)):
        samples = frames[index, channel]
        wave = (samples.astype(np.int32) >> 8).astype(np.int8)
        print("%s wave: %s" % (name, " ".join(str(int(v)) for v in wave)))
    for name, channel in (("left", 0), ("right", 1)):
        print("%s bands: %s" % (name, " ".join(str(v) for v in bands(frames[index, channel]))))


if __name__ == "__main__":
    main()
